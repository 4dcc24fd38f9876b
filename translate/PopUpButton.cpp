#include "translate/PopUpButton.h"

#include "config/LanguageManger.h"
#include "foundation/ColorExt.h"
#include "platform/ui/text.h"
#include "translate/DarkModeManager.h"

using namespace platform::ui;

namespace {
constexpr double kLeftMargin = 5;
constexpr double kArrowGap = 3;
constexpr double kArrowSide = 8;
}  // namespace

PopUpButton::PopUpButton() {
  bordered = false;
  bezelStyle = BezelStyle::regularSquare;
  buttonType = ButtonType::toggle;
  title.clear();
  wantsLayer = true;
  layer.borderWidth = 1;
  layer.cornerRadius = 4;
  container_ = std::make_shared<View>();
  container_->wantsLayer = true;  // clear background
  textField_ = std::make_shared<TextField>();
  textField_->editable = false;
  textField_->bordered = false;
  textField_->bezeled = false;
  textField_->drawsBackground = false;
  textField_->backgroundColor = Color::clear();
  textField_->font = Font::systemFont(12);
  textField_->maximumNumberOfLines = 1;
  imageView_ = std::make_shared<ImageView>();
  imageView_->image = Image::named("arrow_down");
  imageView_->imageScaling = ImageScaling::proportionallyDown;
  container_->addSubview(textField_);
  container_->addSubview(imageView_);
  addSubview(container_);
}

void PopUpButton::setup() {
  if (setUp_) return;
  setUp_ = true;
  auto self = std::static_pointer_cast<PopUpButton>(shared_from_this());
  excuteLight<PopUpButton>(
      self,
      [](PopUpButton& b) {
        b.layer.borderColor = ColorExt::mm_colorWithHexString("#EEEEEE");
        b.textField_->textColor = ColorExt::mm_colorWithHexString("#333333");
      },
      [](PopUpButton& b) {
        b.layer.borderColor = ColorExt::mm_colorWithHexString("#464748");
        b.textField_->textColor = Color::white();
      });
  std::weak_ptr<PopUpButton> weak = self;
  action = [weak](Control&) {
    auto b = weak.lock();
    if (!b || b->titles_.empty()) return;
    b->setupMenu();
    b->customMenu_->popUpMenuPositioningItem(nullptr, {0, 0}, b.get());
  };
  layout();
}

void PopUpButton::updateMenuWithTitleArray(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  if (customMenu_) setupMenu();
}

std::string PopUpButton::shownTitle(const std::string& title) {
  return LanguageManger::sharedLanguageManger().optionText(title);
}

void PopUpButton::showTitle(const std::string& title) {
  textField_->stringValue = shownTitle(title);
  layout();
}

void PopUpButton::updateWithIndex(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(titles_.size())) return;
  showTitle(titles_[static_cast<size_t>(index)]);
}

void PopUpButton::setupMenu() {
  if (!customMenu_) customMenu_ = std::make_shared<Menu>();
  customMenu_->removeAllItems();
  std::weak_ptr<PopUpButton> weak = std::static_pointer_cast<PopUpButton>(shared_from_this());
  for (size_t i = 0; i < titles_.size(); ++i) {
    auto item = std::make_shared<MenuItem>(shownTitle(titles_[i]), [weak](MenuItem& chosen) {
      if (auto b = weak.lock()) b->clickItem(chosen);
    });
    item->keyEquivalent.clear();
    item->tag = static_cast<int64_t>(i);
    customMenu_->addItem(item);
  }
}

void PopUpButton::clickItem(const MenuItem& item) {
  const int64_t tag = item.tag;
  if (tag < 0 || tag >= static_cast<int64_t>(titles_.size())) return;
  const std::string chosen = titles_[static_cast<size_t>(tag)];  // the title as given, not as shown
  updateWithIndex(tag);
  if (menuItemSeletedBlock) menuItemSeletedBlock(tag, chosen);
  customMenu_.reset();
}

void PopUpButton::setFrame(Rect frame) {
  View::setFrame(frame);
  layout();
}

// The title and the arrow sit in a container centred in the button, at least 5
// points from its left edge; the title is cut at the tail when it does not fit.
void PopUpButton::layout() {
  if (!container_) return;
  const Size box = bounds().size;
  const double lineHeight = TextMeasurer::lineHeight(textField_->font);
  const double maxText = std::max(0.0, box.width - 2 * kLeftMargin - kArrowGap - kArrowSide);
  const double textWidth = std::min(TextMeasurer::size(textField_->stringValue, textField_->font).width, maxText);
  const double width = textWidth + kArrowGap + kArrowSide;
  const double x = std::max(kLeftMargin, (box.width - width) / 2);
  container_->setFrame({x, (box.height - lineHeight) / 2, width, lineHeight});
  textField_->setFrame({0, 0, textWidth, lineHeight});
  imageView_->setFrame({textWidth + kArrowGap, lineHeight / 2 - kArrowSide / 2 - 1, kArrowSide, kArrowSide});
}

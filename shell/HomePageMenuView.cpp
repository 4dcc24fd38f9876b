#include "shell/HomePageMenuView.h"

#include <algorithm>

#include "config/DeviceConfigManger.h"
#include "config/WLUserInfoData.h"
#include "foundation/ColorExt.h"
#include "platform/crypto.h"
#include "platform/runloop.h"
#include "platform/ui/text.h"

using namespace platform::ui;

namespace {
constexpr const char* kRefreshView = "RefreshViewNotification";
constexpr const char* kRefreshLanguage = "RefreshLanguageNotification";
const char* const kInactiveColor = "#F3F3F3";

Color themeColor() {
  const std::string name = HomePageMenuView::themeColorSource
                               ? HomePageMenuView::themeColorSource()
                               : DeviceConfigManger::sharedDeviceConfigManger().getThemeColorName();
  return ColorExt::colorWithHexString("#" + name);
}

void setSelected(Button& b, bool selected) {
  b.contentTintColor = selected ? Color::white() : Color::black();
  b.wantsLayer = true;
  b.layer.backgroundColor = selected ? themeColor() : ColorExt::colorWithHexString(kInactiveColor);
}

// Base64 text with every character outside the alphabet dropped.
std::string base64AlphabetOnly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') out += c;
  return out;
}
}  // namespace

std::function<std::vector<DeviceConfigModel>()> HomePageMenuView::tabListSource;

std::vector<DeviceConfigModel> HomePageMenuView::tabList() {
  return tabListSource ? tabListSource() : DeviceConfigManger::sharedDeviceConfigManger().getTabList();
}
std::function<std::string()> HomePageMenuView::themeColorSource;

void HomePageMenuView::resetForTesting() {
  tabListSource = nullptr;
  themeColorSource = nullptr;
}

// ---- HomeFirstBtn -------------------------------------------------------------

HomeFirstBtn::HomeFirstBtn() = default;

HomeFirstBtn::~HomeFirstBtn() { stopObserving(); }

void HomeFirstBtn::stopObserving() {
  if (observer_) platform::NotificationCenter::defaultCenter().removeObserver(observer_);
  observer_ = 0;
}

void HomeFirstBtn::createSubView() {
  tabImageView = std::make_shared<ImageView>(Rect{0, 0, 25, 25});
  powerImageView = std::make_shared<ImageView>(Rect{0, 0, 11.2, 20});
  statusImageView = std::make_shared<ImageView>(Rect{0, 0, 16, 20});
  addSubview(tabImageView);
  addSubview(powerImageView);
  addSubview(statusImageView);
  placeImages();

  // The tab image is decoded off the main thread and set on it.
  const auto text = DeviceConfigManger::sharedDeviceConfigManger().tabImageBase64Str();
  if (text && !text->empty()) {
    std::weak_ptr<ImageView> target = tabImageView;
    platform::GlobalQueue::post([target, encoded = base64AlphabetOnly(*text)] {
      auto bytes = platform::crypto::base64Decode(encoded);
      if (!bytes) return;
      auto image = Image::fromPNG(*bytes);
      if (!image) return;
      platform::MainQueue::post([target, image] {
        if (auto view = target.lock()) view->image = image;
      });
    });
  }

  std::weak_ptr<View> weak = weak_from_this();
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(kRefreshView, [weak](const platform::Notification&) {
    if (auto self = std::static_pointer_cast<HomeFirstBtn>(weak.lock())) self->refreshUI();
  });
  refreshUI();
}

void HomeFirstBtn::setFrame(Rect frame) {
  Button::setFrame(frame);
  placeImages();
}

void HomeFirstBtn::placeImages() {
  if (!tabImageView) return;
  const Size s = frame().size;
  tabImageView->setFrame({10, (s.height - 25) / 2, 25, 25});
  const double powerX = s.width - 10 - 11.2;
  powerImageView->setFrame({powerX, (s.height - 20) / 2, 11.2, 20});
  statusImageView->setFrame({powerX - 8 - 16, (s.height - 20) / 2, 16, 20});
}

int HomeFirstBtn::powerLevel(double p) {
  if (!(p == p)) return 100;  // not a number
  if (p > 100 || p == 100) return 100;
  if (p >= 90) return 90;
  if (p >= 70) return 70;
  if (p >= 20) return 40;
  return 10;
}

void HomeFirstBtn::refreshUI() {
  auto record = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem();
  const bool ble = record->deviceConnectionMode() == 2;
  statusImageView->image = Image::named(ble ? "ic_bluetooth" : "ic_usb");
  powerImageView->image = Image::named("power_" + std::to_string(powerLevel(record->power())));
}

// ---- HomePageMenuView ---------------------------------------------------------

HomePageMenuView::HomePageMenuView() : View(Rect{}) {
  createSubView();
  wantsLayer = true;
  layer.backgroundColor = Color::white();
}

std::shared_ptr<HomePageMenuView> HomePageMenuView::create() {
  auto bar = std::make_shared<HomePageMenuView>();
  std::weak_ptr<HomePageMenuView> weak = bar;
  bar->languageObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kRefreshLanguage, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->refreshLanguage();
      });
  return bar;
}

HomePageMenuView::~HomePageMenuView() {
  if (languageObserver_) platform::NotificationCenter::defaultCenter().removeObserver(languageObserver_);
  if (auto first = dynamic_cast<HomeFirstBtn*>(buttonWithTag(kFirstTag))) first->stopObserving();
}

void HomePageMenuView::setFrame(Rect frame) {
  View::setFrame(frame);
  if (scrollView) scrollView->setFrame({{0, 0}, frame.size});
}

void HomePageMenuView::createSubView() {
  scrollView = std::make_shared<ScrollView>(Rect{0, 0, 815, 100});
  scrollView->backgroundColor = Color::white();
  scrollView->drawsBackground = false;
  scrollView->hasVerticalScroller = false;
  scrollView->hasHorizontalScroller = false;
  addSubview(scrollView);
  contentView = std::make_shared<View>(Rect{0, 0, 1500, 60});
  contentView->wantsLayer = true;
  contentView->layer.backgroundColor = Color::white();
  scrollView->setDocumentView(contentView);
}

void HomePageMenuView::createTabButtons() {
  if (!contentView->subviews().empty()) return;
  const auto list = tabList();
  double right = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& entry = list[i];
    if (entry.hidden == 1) continue;
    const std::string title = DeviceConfigManger::sharedDeviceConfigManger().getTabName(entry.tabCode.value_or(""));
    const Font font = Font::systemFont(15);
    const double measured = TextMeasurer::size(title, font, 1000).width;
    double width = measured > 90 ? measured + 20 : 90;

    std::shared_ptr<Button> button;
    if (i == 0) {
      auto first = std::make_shared<HomeFirstBtn>();
      width += 80;
      button = first;
      setSelected(*button, true);
      currBtn = button;
    } else {
      button = std::make_shared<Button>();
      setSelected(*button, false);
    }
    button->font = font;
    button->title = title;
    button->bordered = false;
    button->tag = kFirstTag + static_cast<int64_t>(i);
    button->setFrame({right + 10, 8, width, 44});
    std::weak_ptr<View> weak = weak_from_this();
    button->action = [weak](platform::ui::Control& c) {
      if (auto self = std::static_pointer_cast<HomePageMenuView>(weak.lock()))
        self->buttonAction(static_cast<Button&>(c));
    };
    button->layer.cornerRadius = 10;
    contentView->addSubview(button);
    if (auto first = std::dynamic_pointer_cast<HomeFirstBtn>(button)) first->createSubView();
    right = button->frame().maxX();
  }
  contentView->setFrameSize({right + 20, contentView->frame().size.height});
}

void HomePageMenuView::removeTabButtons() {
  // A dropped first button must stop following the device record, even while a
  // caller still holds it.
  if (auto first = dynamic_cast<HomeFirstBtn*>(buttonWithTag(kFirstTag))) first->stopObserving();
  contentView->removeAllSubviews();
  currBtn = nullptr;
}

void HomePageMenuView::refreshLanguage() {
  removeTabButtons();
  createTabButtons();
}

void HomePageMenuView::buttonAction(Button& pressed) {
  if (currBtn && &pressed == currBtn.get()) return;
  setSelected(pressed, true);
  if (currBtn) setSelected(*currBtn, false);

  ClipView& clip = scrollView->contentView();
  double x = clip.bounds().origin.x;
  const double scrollable = std::max(0.0, contentView->frame().size.width - clip.bounds().size.width);
  if (currBtn && pressed.tag < currBtn->tag) {
    x = std::max(0.0, x - kScrollStep);
  } else {
    x = std::min(scrollable, x + kScrollStep);
  }
  clip.setBoundsOrigin({x, clip.bounds().origin.y});

  currBtn = std::static_pointer_cast<Button>(pressed.shared_from_this());
  if (auto d = delegate.lock()) d->topTabAction(pressed.tag);
}

void HomePageMenuView::refreshSelectButton() {
  const auto list = tabList();
  for (size_t i = 1; i < list.size(); ++i) {
    if (list[i].hidden == 1) continue;
    if (auto b = buttonWithTag(kFirstTag + static_cast<int64_t>(i))) buttonAction(*b);
    return;
  }
}

Button* HomePageMenuView::buttonWithTag(int64_t tag) const {
  if (!contentView) return nullptr;
  for (const auto& v : contentView->subviews())
    if (v->tag == tag) return dynamic_cast<Button*>(v.get());
  return nullptr;
}

#include "translate/TranslateViews.h"

#include <algorithm>

#include "foundation/ColorExt.h"
#include "platform/log.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"
#include "translate/DarkModeManager.h"

using platform::ui::AttributedString;
using platform::ui::BezelStyle;
using platform::ui::Button;
using platform::ui::ButtonType;
using platform::ui::Color;
using platform::ui::Control;
using platform::ui::Event;
namespace EventMask = platform::ui::EventMask;
using platform::ui::Font;
using platform::ui::Image;
using platform::ui::Input;
using platform::ui::Pasteboard;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ScrollView;
using platform::ui::Size;
using platform::ui::TextAlignment;
using platform::ui::TextField;
using platform::ui::TextMeasurer;
using platform::ui::View;
using platform::ui::Window;
namespace ModifierFlag = platform::ui::ModifierFlag;

namespace {

constexpr uint16_t kReturnKey = 36;
constexpr double kCopySide = 26;
constexpr double kBottomBar = 36;
constexpr double kActionHeight = 22;

Color hex(const char* text) { return ColorExt::colorWithHexString(text); }

std::shared_ptr<ImageButton> copyButton() {
  auto b = std::make_shared<ImageButton>();
  b->image = Image::named("copy");
  b->toolTip = "复制";
  b->bordered = false;
  b->bezelStyle = BezelStyle::regularSquare;
  b->buttonType = ButtonType::momentaryChange;
  b->setFrameSize({kCopySide, kCopySide});
  return b;
}

std::shared_ptr<ScrollView> textScrollView(const std::shared_ptr<TextView>& text) {
  auto scroll = std::make_shared<ScrollView>();
  scroll->hasVerticalScroller = true;
  scroll->autohidesScrollers = true;
  scroll->hasHorizontalScroller = false;
  scroll->drawsBackground = false;
  scroll->setDocumentView(text);
  return scroll;
}

// The text view follows the scroll view's width and is at least as high as it.
void layoutScroll(ScrollView& scroll, TextView& text, Rect frame) {
  scroll.setFrame(frame);
  const double inner = std::max(0.0, frame.width() - 2 * TextView::kInsetX);
  const double needed = TextView::heightForString(text.string(), text.font, inner) + 2 * TextView::kInsetY;
  text.setFrame({0, 0, frame.width(), std::max(frame.height(), needed)});
}

}  // namespace

// ---- TextView ----

TextView::TextView() {
  font = Font::systemFont(14);
  alignment = TextAlignment::left;
  textContainerInset = {kInsetX, kInsetY};
  richText = false;
}

void TextView::paste() {
  if (!editable) return;
  auto text = Pasteboard::general().string();
  if (!text || text->empty()) return;
  setString(string() + *text);
  if (textDidChange) textDidChange(*this);
}

void TextView::keyDown(const Event& e) {
  if (doCommand && doCommand(e)) return;
  platform::ui::TextView::keyDown(e);
}

double TextView::heightForString(const std::string& text, const Font& font, double width) {
  size_t lines = 0, paragraphs = 0, start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    lines += std::max<size_t>(1, TextMeasurer::lines(paragraph, font, width).size());
    ++paragraphs;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines * TextMeasurer::lineHeight(font) + kParagraphSpacing * (paragraphs - 1);
}

// ---- QueryView ----

QueryView::QueryView() {
  textView = std::make_shared<TextView>();
  scrollView = textScrollView(textView);
  textCopyButton = copyButton();
  addSubview(scrollView);
  addSubview(textCopyButton);
}

void QueryView::setup() {
  wantsLayer = true;
  layer.borderWidth = 1;
  layer.cornerRadius = 4;
  auto self = std::static_pointer_cast<QueryView>(shared_from_this());
  excuteLight<QueryView>(
      self,
      [](QueryView& v) {
        v.layer.backgroundColor = Color::white();
        v.layer.borderColor = hex("#EEEEEE");
        v.textView->backgroundColor = Color::white();
        v.textView->textColor = hex("#000000");
      },
      [](QueryView& v) {
        v.layer.backgroundColor = hex("#26292C");
        v.layer.borderColor = hex("#464748");
        v.textView->backgroundColor = hex("#26292C");
        v.textView->textColor = Color::white();
      });
  std::weak_ptr<QueryView> weak = self;
  textCopyButton->action = [weak](Control&) {
    auto v = weak.lock();
    if (v && v->copyActionBlock) v->copyActionBlock(*v);
  };
  // Return translates; Shift+Return is left to the text view, which breaks the line.
  textView->doCommand = [weak](const Event& e) {
    if (e.keyCode != kReturnKey) return false;
    if (e.modifierFlags & ModifierFlag::shift) return false;
    auto v = weak.lock();
    if (v && v->enterActionBlock) v->enterActionBlock(*v);
    return true;
  };
  layout();
}

void QueryView::setFrame(Rect frame) {
  View::setFrame(frame);
  layout();
}

void QueryView::layout() {
  const Size s = bounds().size;
  layoutScroll(*scrollView, *textView, {0, 0, s.width, std::max(0.0, s.height - kBottomBar)});
  textCopyButton->setFrame({12, s.height - 6 - kCopySide, kCopySide, kCopySide});
}

// ---- NormalResultView ----

NormalResultView::NormalResultView() {
  textView = std::make_shared<TextView>();
  textView->editable = false;
  textView->selectable = true;
  scrollView = textScrollView(textView);
  textCopyButton = copyButton();
  addSubview(scrollView);
  addSubview(textCopyButton);
}

void NormalResultView::setup() {
  wantsLayer = true;
  layer.borderWidth = 1;
  auto self = std::static_pointer_cast<NormalResultView>(shared_from_this());
  excuteLight<NormalResultView>(
      self,
      [](NormalResultView& v) {
        v.layer.backgroundColor = v.layer.borderColor = hex("#EEEEEE");
        v.textView->backgroundColor = hex("#EEEEEE");
        v.textView->textColor = hex("#000000");
      },
      [](NormalResultView& v) {
        v.layer.backgroundColor = v.layer.borderColor = hex("#333435");
        v.textView->backgroundColor = hex("#333435");
        v.textView->textColor = Color::white();
      });
  std::weak_ptr<NormalResultView> weak = self;
  textCopyButton->action = [weak](Control&) {
    auto v = weak.lock();
    if (v && v->copyActionBlock) v->copyActionBlock(*v);
  };
  layout();
}

double NormalResultView::heightForString(const std::string& text, double width) {
  return TextView::heightForString(text, Font::systemFont(14), width);
}

void NormalResultView::refreshWithStrings(const std::vector<std::string>& lines, double width) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  textView->setString(text);
  const double inner = std::max(0.0, width - 2 * TextView::kInsetX);
  const double height = heightForString(text, inner) + 2 * TextView::kInsetY + 10;
  scrollViewHeight = std::clamp(height, kMinScrollHeight, kMaxScrollHeight);
  layout();
}

void NormalResultView::setFrame(Rect frame) {
  View::setFrame(frame);
  layout();
}

void NormalResultView::layout() {
  const double w = bounds().size.width;
  layoutScroll(*scrollView, *textView, {0, 0, w, scrollViewHeight});
  textCopyButton->setFrame({12, scrollViewHeight + kBottomBar - 6 - kCopySide, kCopySide, kCopySide});
}

// ---- ResultView ----

ResultView::ResultView() {
  normalResultView = std::make_shared<NormalResultView>();
  wordResultView = std::make_shared<WordResultView>();
  stateTextField = TextField::labelWithString("");
  stateTextField->font = Font::systemFont(14);
  stateTextField->maximumNumberOfLines = 0;
  actionButton = std::make_shared<Button>();
  actionButton->bordered = false;
  actionButton->bezelStyle = BezelStyle::regularSquare;
  actionButton->buttonType = ButtonType::momentaryChange;
  actionButton->font = Font::systemFont(14);
  actionButton->setHidden(true);
  addSubview(stateTextField);
  addSubview(actionButton);
}

void ResultView::setup() {
  normalResultView->setup();
  wordResultView->setup();
  wantsLayer = true;
  layer.cornerRadius = 4;
  layer.masksToBounds = true;
  auto self = std::static_pointer_cast<ResultView>(shared_from_this());
  excuteLight<ResultView>(
      self,
      [](ResultView& v) {
        v.layer.backgroundColor = hex("#EEEEEE");
        v.stateTextField->textColor = hex("#333333");
      },
      [](ResultView& v) {
        v.layer.backgroundColor = hex("#333435");
        v.stateTextField->textColor = Color::white();
      });
  std::weak_ptr<ResultView> weak = self;
  actionButton->action = [weak](Control&) {
    WL_LOG("点击 action");
    auto v = weak.lock();
    if (v && v->actionBlock) v->actionBlock();
  };
}

void ResultView::refreshWithResult(const TranslateResult& result, double width) {
  stateTextField->setHidden(true);
  stateTextField->stringValue.clear();
  actionButton->setHidden(true);
  actionButton->title.clear();
  actionButton->attributedTitle.reset();
  if (result.wordResult) {
    normalResultView->removeFromSuperview();
    normalResultView->setHidden(true);
    addSubview(wordResultView);
    wordResultView->setHidden(false);
    wordResultView->setFrame({0, 0, width, frame().height()});
    wordResultView->refreshWithResult(result);
  } else {
    wordResultView->removeFromSuperview();
    wordResultView->setHidden(true);
    addSubview(normalResultView);
    normalResultView->setHidden(false);
    normalResultView->refreshWithStrings(result.normalResults, width);
  }
  layout();
}

void ResultView::refreshWithStateString(const std::string& text, const std::string& actionTitle,
                                        std::function<void()> action) {
  normalResultView->removeFromSuperview();
  normalResultView->setHidden(true);
  wordResultView->removeFromSuperview();
  wordResultView->setHidden(true);
  stateTextField->setHidden(false);
  stateTextField->stringValue = text;
  if (!actionTitle.empty()) {
    AttributedString title(actionTitle);
    title.setFont(Font::systemFont(14), {0, title.length()});
    title.setColor(hex("#007AFF"), {0, title.length()});
    actionButton->title = actionTitle;
    actionButton->attributedTitle = title;
    actionButton->setHidden(false);
    actionBlock = std::move(action);
    actionButtonBottomConstraint = true;
  } else {
    actionButton->setHidden(true);
    actionBlock = nullptr;
    actionButtonBottomConstraint = false;
  }
  layout();
}

double ResultView::stateLabelHeight(double width) const {
  return TextMeasurer::size(stateTextField->stringValue, stateTextField->font, std::max(1.0, width - 24)).height;
}

double ResultView::preferredHeight(double width) const {
  if (normalResultView->superview() == this) return normalResultView->preferredHeight();
  if (wordResultView->superview() == this) return wordResultView->contentHeight();
  double h = stateLabelHeight(width) + 24;
  // A hidden button still counts while its bottom rule is installed.
  if (actionButtonBottomConstraint) h += 5 + kActionHeight;
  return h;
}

void ResultView::setFrame(Rect frame) {
  View::setFrame(frame);
  layout();
}

void ResultView::layout() {
  const Size s = bounds().size;
  if (normalResultView->superview() == this) normalResultView->setFrame({0, 0, s.width, s.height});
  if (wordResultView->superview() == this && wordResultView->frame().size != s) {
    wordResultView->setFrame({0, 0, s.width, s.height});
  }
  const double labelHeight = stateLabelHeight(s.width);
  stateTextField->setFrame({12, 12, std::max(0.0, s.width - 24), labelHeight});
  const double titleWidth = TextMeasurer::size(actionButton->title, actionButton->font).width + 8;
  actionButton->setFrame({10, 12 + labelHeight + 5, titleWidth, kActionHeight});
}

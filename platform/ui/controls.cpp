#include "platform/ui/controls.h"

#include "platform/ui/screen.h"

namespace platform::ui {

namespace {
constexpr uint16_t kReturnKey = 36;
constexpr uint16_t kDeleteKey = 51;

void deleteLastCodePoint(std::string& s) {
  while (!s.empty()) {
    unsigned char c = s.back();
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// A shortcut (Command or Control held) types nothing: it goes on up the chain.
bool isShortcut(const Event& e) { return (e.modifierFlags & (ModifierFlag::command | ModifierFlag::control)) != 0; }
}  // namespace

bool Control::sendAction() {
  if (!action) return false;
  auto keep = action;  // the action may replace itself
  keep(*this);
  return true;
}

std::shared_ptr<Button> Button::withTitle(std::string title, std::function<void(Control&)> action) {
  auto b = std::make_shared<Button>();
  b->title = std::move(title);
  b->action = std::move(action);
  return b;
}

void Button::performClick() {
  if (!isEnabled() || isHiddenOrHasHiddenAncestor()) return;
  switch (buttonType) {
    case ButtonType::pushOnPushOff:
    case ButtonType::toggle:
    case ButtonType::switchButton:
    case ButtonType::onOff:
      state = state == ControlState::on ? ControlState::off : ControlState::on;
      break;
    case ButtonType::radio:
      state = ControlState::on;
      break;
    default:
      break;
  }
  ++clicks;
  sendAction();
}

void Button::mouseDown(const Event&) { performClick(); }

std::shared_ptr<TextField> TextField::labelWithString(std::string text) {
  auto f = std::make_shared<TextField>();
  f->stringValue = std::move(text);
  f->editable = false;
  f->selectable = false;
  f->bordered = false;
  f->bezeled = false;
  f->drawsBackground = false;
  f->backgroundColor = Color::clear();
  return f;
}

void TextField::keyDown(const Event& e) {
  if (!editable || !isEnabled() || isShortcut(e)) return View::keyDown(e);
  if (e.keyCode == kReturnKey) {
    sendAction();
    return;
  }
  if (e.keyCode == kDeleteKey)
    deleteLastCodePoint(stringValue);
  else
    stringValue += e.characters;
  attributedStringValue.reset();
  if (textDidChange) textDidChange(*this);
}

void TextView::setString(std::string text) {
  text_ = AttributedString(std::move(text));
  text_.setFont(font, {0, text_.length()});
  text_.setColor(textColor, {0, text_.length()});
}

void TextView::keyDown(const Event& e) {
  if (!editable || isShortcut(e)) return View::keyDown(e);
  std::string s = text_.string();
  if (e.keyCode == kDeleteKey)
    deleteLastCodePoint(s);
  else if (e.keyCode == kReturnKey)
    s += "\n";
  else
    s += e.characters;
  setString(std::move(s));
  if (textDidChange) textDidChange(*this);
}

ScrollView::ScrollView(Rect frame) : View(frame), clip_(std::make_shared<ClipView>(Rect({0, 0}, frame.size))) {
  addSubview(clip_);
}

void ScrollView::setFrame(Rect frame) {
  View::setFrame(frame);
  if (clip_) clip_->setFrame({{0, 0}, frame.size});
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
  clip_->removeAllSubviews();
  if (view) clip_->addSubview(std::move(view));
}

}  // namespace platform::ui

// Controls of the UI model: buttons, text fields, text views, image views and
// scroll views.
//
// A control's action is a callback (the target-action pair). A click
// (performClick, or a left mouse-down delivered to the control) does nothing while
// the control is disabled or hidden; a toggle, switch or radio button flips its
// state before the action. An editable text field or text view takes the typed
// characters of the key-down events it receives (key 51 deletes the last
// character); Return (key 36) sends a text field's action. A scroll view holds a
// clip view whose one subview is the document view; scrolling moves the clip
// view's bounds origin.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace platform::ui {

enum class TextAlignment { left, right, center, justified, natural };
enum class ControlState { off = 0, on = 1, mixed = -1 };

class Control : public View {
 public:
  using View::View;
  std::function<void(Control&)> action;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  Font font = Font::systemFont(13);
  TextAlignment alignment = TextAlignment::natural;
  // Calls the action when there is one; true when it ran.
  bool sendAction();

 private:
  bool enabled_ = true;
};

enum class ButtonType { momentaryPushIn, pushOnPushOff, toggle, switchButton, radio, momentaryChange, onOff };
enum class BezelStyle { rounded, regularSquare, texturedSquare, inline_, recessed, roundRect, shadowlessSquare };
enum class ImagePosition { noImage, imageOnly, imageLeft, imageRight, imageAbove, imageBelow, imageOverlaps };

class Button : public Control {
 public:
  using Control::Control;
  static std::shared_ptr<Button> withTitle(std::string title, std::function<void(Control&)> action = {});

  std::string title;
  std::optional<AttributedString> attributedTitle;
  std::shared_ptr<Image> image;
  std::shared_ptr<Image> alternateImage;
  ImagePosition imagePosition = ImagePosition::noImage;
  bool bordered = true;
  BezelStyle bezelStyle = BezelStyle::rounded;
  ButtonType buttonType = ButtonType::momentaryPushIn;
  std::optional<Color> contentTintColor;
  bool wraps = false;  // a title wider than the button breaks into lines
  std::string keyEquivalent;
  bool allowsMixedState = false;
  ControlState state = ControlState::off;
  int clicks = 0;  // clicks that reached the action

  void performClick();
  void mouseDown(const Event& e) override;
};

class TextField : public Control {
 public:
  using Control::Control;
  // A non-editable, non-selectable label without border or background.
  static std::shared_ptr<TextField> labelWithString(std::string text);

  std::string stringValue;
  std::optional<AttributedString> attributedStringValue;
  std::string placeholderString;
  bool editable = true;
  bool selectable = true;
  bool bordered = false;
  bool bezeled = true;
  bool drawsBackground = true;
  Color backgroundColor = Color::white();
  Color textColor = Color::black();
  int maximumNumberOfLines = 0;
  std::function<void(TextField&)> textDidChange;

  bool acceptsFirstResponder() const override { return editable || selectable; }
  void keyDown(const Event& e) override;
};

class TextView : public View {
 public:
  using View::View;
  const std::string& string() const { return text_.string(); }
  // Replaces the text; the whole text takes the view's font and colour.
  void setString(std::string text);
  const AttributedString& textStorage() const { return text_; }
  void setAttributedString(AttributedString text) { text_ = std::move(text); }

  Font font = Font::systemFont(13);
  Color textColor = Color::black();
  Color backgroundColor = Color::white();
  bool drawsBackground = true;
  bool editable = true;
  bool selectable = true;
  bool richText = true;
  Size textContainerInset{0, 0};
  TextAlignment alignment = TextAlignment::natural;
  std::function<void(TextView&)> textDidChange;

  bool acceptsFirstResponder() const override { return editable || selectable; }
  void keyDown(const Event& e) override;

 private:
  AttributedString text_;
};

enum class ImageScaling { proportionallyDown, axesIndependently, none, proportionallyUpOrDown };

class ImageView : public View {
 public:
  using View::View;
  std::shared_ptr<Image> image;
  ImageScaling imageScaling = ImageScaling::proportionallyDown;
  bool editable = false;
};

class ClipView : public View {
 public:
  using View::View;
  View* documentView() const { return subviews().empty() ? nullptr : subviews().front().get(); }
  bool drawsBackground = true;
  Color backgroundColor = Color::white();
};

enum class BorderType { none, line, bezel, groove };

class ScrollView : public View {
 public:
  ScrollView() : ScrollView(Rect{}) {}
  explicit ScrollView(Rect frame);
  void setFrame(Rect frame) override;

  ClipView& contentView() { return *clip_; }
  std::shared_ptr<ClipView> contentViewPtr() { return clip_; }
  // Puts the view into the clip view, replacing the previous document view.
  void setDocumentView(std::shared_ptr<View> view);
  View* documentView() const { return clip_->documentView(); }
  Size contentSize() const { return clip_->frame().size; }
  // Moves the visible part of the document to start at `p` (clip view bounds origin).
  void scrollToPoint(Point p) { clip_->setBoundsOrigin(p); }

  bool hasVerticalScroller = false;
  bool hasHorizontalScroller = false;
  bool autohidesScrollers = false;
  bool drawsBackground = true;
  Color backgroundColor = Color::white();
  BorderType borderType = BorderType::none;

 private:
  std::shared_ptr<ClipView> clip_;
};

}  // namespace platform::ui

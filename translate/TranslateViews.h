// The body of the translation pop-up: the query view, the result view that shows
// the translated lines, a word result or a state text, and the text view class of
// both text areas. The views translate and copy nothing themselves: buttons and
// Return call callbacks the owner installs (each holds its view weakly). Layout
// is written out in layout(): views are flipped, so y runs down from the top.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"
#include "translate/PopUpButton.h"
#include "translate/TranslateModel.h"
#include "translate/WordResultView.h"

// Plain-text paste, system font 14, line height 1.2, paragraph spacing 5, inset 8 x 12.
class TextView : public platform::ui::TextView, public MakerGroup<TextView> {
 public:
  static constexpr double kParagraphSpacing = 5;
  static constexpr double kInsetX = 8;
  static constexpr double kInsetY = 12;
  TextView();
  // Inserts the pasteboard's plain text at the end; styling never comes along.
  void paste();
  // Commands the delegate sees before the text view performs them; true when handled.
  std::function<bool(const platform::ui::Event&)> doCommand;
  void keyDown(const platform::ui::Event& e) override;
  bool isFlipped() const override { return true; }

  // The laid-out height of a text in the font at a width, paragraph spacing included.
  static double heightForString(const std::string& text, const platform::ui::Font& font, double width);
};

class QueryView : public platform::ui::View, public MakerGroup<QueryView> {
 public:
  QueryView();
  void setup();  // builds the look and the buttons; mm_make runs it
  template <class F>
  static std::shared_ptr<QueryView> mm_make(F&& fn) {
    auto v = std::make_shared<QueryView>();
    v->setup();
    fn(*v);
    return v;
  }

  std::shared_ptr<platform::ui::ScrollView> scrollView;
  std::shared_ptr<TextView> textView;
  std::shared_ptr<ImageButton> textCopyButton;
  std::function<void(QueryView&)> copyActionBlock;
  std::function<void(QueryView&)> enterActionBlock;
  std::function<void(QueryView&)> audioActionBlock;  // held only

  bool isFlipped() const override { return true; }
  void setFrame(platform::ui::Rect frame) override;
  void layout() override;
};

class NormalResultView : public platform::ui::View, public MakerGroup<NormalResultView> {
 public:
  static constexpr double kMinScrollHeight = 84;
  static constexpr double kMaxScrollHeight = 500;
  static constexpr double kBottomBar = 36;
  NormalResultView();
  void setup();

  std::shared_ptr<platform::ui::ScrollView> scrollView;
  std::shared_ptr<TextView> textView;
  std::shared_ptr<ImageButton> textCopyButton;
  // Height of the scroll view; 84 until the first refresh.
  double scrollViewHeight = kMinScrollHeight;
  std::function<void(NormalResultView&)> copyActionBlock;
  std::function<void(NormalResultView&)> audioActionBlock;  // held only

  // Shows the lines, one per line, and sizes the scroll view for them at `width`
  // (the width the view will have).
  void refreshWithStrings(const std::vector<std::string>& lines, double width);
  static double heightForString(const std::string& text, double width);
  double preferredHeight() const { return scrollViewHeight + kBottomBar; }

  bool isFlipped() const override { return true; }
  void setFrame(platform::ui::Rect frame) override;
  void layout() override;
};

class ResultView : public platform::ui::View {
 public:
  ResultView();
  void setup();

  std::shared_ptr<NormalResultView> normalResultView;
  std::shared_ptr<WordResultView> wordResultView;
  std::shared_ptr<platform::ui::TextField> stateTextField;
  std::shared_ptr<platform::ui::Button> actionButton;
  // Keeps the action button inside the view's height; dropped by a state without action.
  bool actionButtonBottomConstraint = true;
  std::function<void()> actionBlock;

  // `width` is the width the result view has or is about to get.
  void refreshWithResult(const TranslateResult& result, double width);
  void refreshWithStateString(const std::string& text, const std::string& actionTitle = "",
                              std::function<void()> action = {});
  // The height its content needs at `width`.
  double preferredHeight(double width) const;

  bool isFlipped() const override { return true; }
  void setFrame(platform::ui::Rect frame) override;
  void layout() override;

 private:
  double stateLabelHeight(double width) const;
};

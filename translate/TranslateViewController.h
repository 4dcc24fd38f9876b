// The content of the translation pop-up: shows a query, translates it through the
// maker's relay, shows the translation or the failure, and offers Return to
// translate again, a target-language choice, pin, fold, the engine's page and
// copy buttons. It also sizes its window to the content and keeps it on screen.
//
// Requests are numbered; a reply whose number is no longer the latest is dropped.
// Everything the controller acts on is its own window, so an older pinned pop-up
// never touches a newer one. Callbacks hold the controller weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "translate/MMEventMonitor.h"
#include "translate/PopUpButton.h"
#include "translate/Translate.h"
#include "translate/TranslateViews.h"

// The player of pronunciation audio: records what it was asked to play.
struct TranslateAudioPlayer {
  std::string currentItem;
  bool playing = false;
  int pauses = 0;
  void pause() { playing = false, ++pauses; }
  void replaceCurrentItem(const std::string& address) { currentItem = address; }
  void play() { playing = true; }
};

class TranslateViewController : public platform::ui::ViewController,
                                public std::enable_shared_from_this<TranslateViewController> {
 public:
  static constexpr double kMinWidth = 304;  // 12 + 100 + 20 + 40 + 20 + 100 + 12
  static constexpr double kMinQueryHeight = 120;
  static constexpr double kMinResultHeight = 120;
  static constexpr double kScreenMargin = 10;

  TranslateViewController() = default;
  ~TranslateViewController() override;

  // Makes the controller the window's content (which builds the views) and ties
  // the view's disappearance to the window's closing.
  void attachToWindow(const std::shared_ptr<platform::ui::Window>& window);
  std::shared_ptr<platform::ui::Window> window() const { return window_.lock(); }

  // Translates a query; an empty one is refused with a state text.
  void translateText(const std::string& text);
  // Translates the query view's text again unless a translation is outstanding.
  void retry();
  void refreshWithTranslateResult(std::shared_ptr<TranslateResult> result, std::optional<TranslateError> error);
  void resetWithState(const std::string& state, const std::optional<std::string>& query = std::nullopt,
                      const std::string& actionTitle = "", std::function<void()> action = {});
  void viewDidAppear();
  void viewDidDisappear();

  void updateFoldState(bool folded);
  void resizeWindowWithQueryViewExpectHeight(double expected);
  void moveWindowToScreen();
  void resetQueryViewHeightConstraint();
  void makeTextViewBecomeFirstResponser();
  void playAudioWithURL(const std::string& address);
  // Recognises the image's text, puts it on the pasteboard and in the query, and
  // translates it with the engine from and to the configured languages.
  void translateImage(std::shared_ptr<platform::ui::Image> image);
  // Both language pop-ups list the engine's languages, the configured pair chosen
  // (and stored as the engine has them); then the query is translated again.
  void refreshForSwitchTranslate();
  // The engine's pronunciation of a text, played when it has one.
  void playAudioWithText(const std::string& text, TranslateLanguage language);

  bool isTranslating() const { return isTranslating_; }
  uint64_t seed() const { return seed_; }
  void setSeedForTesting(uint64_t seed) { seed_ = seed; }
  void setTranslateForTesting(std::shared_ptr<Translate> engine) { translate_ = std::move(engine); }
  const std::shared_ptr<TranslateResult>& currentResult() const { return currentResult_; }
  const std::string& toLanguage() const { return toLanguage_; }
  const std::vector<std::shared_ptr<Translate>>& translateArray() const { return translateArray_; }
  const std::shared_ptr<Translate>& translate() const { return translate_; }
  const std::shared_ptr<MMEventMonitor>& monitor() const { return monitor_; }
  TranslateAudioPlayer& player() { return player_; }
  double queryHeightConstraint() const { return queryMinHeight_; }
  double queryHeightWhenFold() const { return queryHeightWhenFold_; }

  std::shared_ptr<platform::ui::Button> pinButton, foldButton, linkButton;
  std::shared_ptr<QueryView> queryView;
  std::shared_ptr<PopUpButton> fromLanguageButton, toLanguageButton;
  std::shared_ptr<ImageButton> transformButton;
  std::shared_ptr<ResultView> resultView;

  // The smallest content height the layout allows at the current fold state.
  double minimumContentHeight();
  void layoutViews();

 protected:
  std::shared_ptr<platform::ui::View> loadView() override;
  void viewDidLoad() override;

 private:
  void setupMonitor();
  void setupTranslate();
  void setupViews();
  void showFailure(const platform::Error& error);
  // The next request number: the all-ones value is skipped by wrapping to 0.
  uint64_t nextSeed();
  // Answers the controller while the request is still the latest; logs a stale one.
  std::function<std::shared_ptr<TranslateViewController>()> ifCurrent(uint64_t number);
  void closeWindow();
  double resultWidth();

  std::weak_ptr<platform::ui::Window> window_;
  std::vector<std::shared_ptr<Translate>> translateArray_;
  std::shared_ptr<Translate> translate_;
  bool isTranslating_ = false;
  TranslateAudioPlayer player_;
  std::shared_ptr<TranslateResult> currentResult_;
  std::shared_ptr<MMEventMonitor> monitor_;
  uint64_t seed_ = 0;
  std::string toLanguage_;
  bool folded_ = false;
  double queryMinHeight_ = kMinQueryHeight;
  double queryHeightWhenFold_ = 0;
};

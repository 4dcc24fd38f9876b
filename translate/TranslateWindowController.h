// Selection translation: after a selection the search button appears at the
// mouse for 2.5 s; a click replaces it by the translation pop-up, which translates
// the selected text. One window controller for the process; each selection and
// each click makes a new window, and the window it replaces is closed (a pinned
// pop-up stays).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/runloop.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"

class TranslateViewController;

class TransSouSuoViewControllerDelegate {
 public:
  virtual ~TransSouSuoViewControllerDelegate() = default;
  virtual void souSuoClick() = 0;
};

// The search button's content: a rounded view holding one button, 5 points in.
class TransSouSuoViewController : public platform::ui::ViewController,
                                  public std::enable_shared_from_this<TransSouSuoViewController> {
 public:
  static constexpr double kShowSeconds = 2.5;
  std::weak_ptr<TransSouSuoViewController> weakSelf() { return weak_from_this(); }
  TransSouSuoViewControllerDelegate* delegate = nullptr;
  std::shared_ptr<platform::ui::Button> souSuoButton;

  // Shows the button; 2.5 s later its view hides.
  void show();
  void hidden();
  void sousuoAction();
  // The window size the button needs.
  platform::ui::Size preferredSize();

 protected:
  std::shared_ptr<platform::ui::View> loadView() override;
  void viewDidLoad() override;
};

class TranslateWindowController : public platform::ui::WindowController, public TransSouSuoViewControllerDelegate {
 public:
  static constexpr const char* kInputHelpText = "↩︎ 翻译\n⇧ + ↩︎ 换行\n⌘ + R 重试\n⌘ + W 关闭";
  static TranslateWindowController& shared();

  // Remembers the front application, reads the selection and shows the search button.
  void selectionTranslate();
  void souSuoClick() override;
  void ensureShowAtMouseLocation() { showAtMouseLocation(); }
  void showAtMouseLocation();
  void saveFrontmostApplication();
  // The typing entry: a pop-up with the help text, unfolded, at the mouse, taking
  // the keyboard. Nothing while the snip capture runs.
  void inputTranslate();
  // Translates the current pop-up's query again while its window is key.
  void rerty();
  // Brings the application that was in front before the pop-up back, then forgets it.
  void activeLastFrontmostApplication();
  void snipTranslate() {}
  void hidden();

  std::shared_ptr<TranslateViewController> viewController() const { return viewController_.lock(); }
  std::shared_ptr<TransSouSuoViewController> searchViewController() const { return search_.lock(); }
  const std::optional<platform::ui::RunningApplication>& lastFrontmostApplication() const { return lastFront_; }
  const std::string& contentText() const { return contentText_; }

  void resetForTesting();

 private:
  TranslateWindowController();
  // Makes a new window current and closes the one it replaces.
  std::shared_ptr<platform::ui::Window> replaceWindow();

  std::weak_ptr<TranslateViewController> viewController_;
  std::weak_ptr<TransSouSuoViewController> search_;
  std::optional<platform::ui::RunningApplication> lastFront_;
  std::string contentText_;
};

// True when the point lies in the rectangle, all four edges included.
bool pointInRectInclusive(double x, double y, double originX, double originY, double width, double height);

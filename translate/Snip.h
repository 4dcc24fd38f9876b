// The multi-screen snip capture: every screen is frozen in a full-screen capture
// window, the user drags a rectangle on any of them with a focus box beside the
// pointer, and the capture ends with the cut-out image or with nothing (a
// selection under 5 points, a right click, Escape, a change of the screens).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "translate/MMEventMonitor.h"

// The focus box: an enlarged view of the 20 x 20 points around the pointer, its
// position and the selection's size.
class SnipFocusView : public platform::ui::View {
 public:
  static platform::ui::Size expectSize() { return {100, 132}; }
  SnipFocusView();
  std::shared_ptr<platform::ui::ImageView> imageView;
  std::shared_ptr<platform::ui::TextField> locationTextField;
  std::shared_ptr<platform::ui::TextField> sizeTextFiled;
};

class SnipViewController : public platform::ui::ViewController {
 public:
  platform::ui::Screen screen;
  std::weak_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::Image> image;  // the still image, in backing pixels
  std::function<void()> startBlock;
  std::function<void(std::shared_ptr<platform::ui::Image>)> endBlock;

  bool isStart = false;
  std::shared_ptr<platform::ui::ImageView> imageView;
  std::shared_ptr<platform::ui::View> rectView;
  std::shared_ptr<SnipFocusView> focusView;
  platform::ui::Point startPoint, endPoint;  // screen coordinates, whole points
  platform::ui::Rect targetRect;             // window coordinates, whole points

  void updateRectFrame();
  void updateFocusFrame();
  void showAndUpdateFocusView();
  void hiddenFocusView();
  void mouseDown();
  void mouseDragged();
  void mouseUp();

 protected:
  std::shared_ptr<platform::ui::View> loadView() override;
  void viewDidLoad() override;
};

class SnipWindow : public platform::ui::Panel {
 public:
  explicit SnipWindow(platform::ui::Rect contentRect);
  bool canBecomeKeyWindow() const override { return true; }
  bool canBecomeMainWindow() const override { return true; }
  void sendEvent(platform::ui::Event event) override;
};

class SnipWindowController : public platform::ui::WindowController,
                             public std::enable_shared_from_this<SnipWindowController> {
 public:
  std::function<void(SnipWindowController&)> startBlock;
  std::function<void(SnipWindowController&, std::shared_ptr<platform::ui::Image>)> endBlock;
  std::shared_ptr<SnipViewController> snipViewController() const { return viewController_; }

  void captureWithScreen(const platform::ui::Screen& screen);
  // The still image of the screen: its frame in top-left display space, in backing pixels.
  static std::shared_ptr<platform::ui::Image> screenshot(const platform::ui::Screen& screen);

 private:
  std::shared_ptr<SnipViewController> viewController_;
};

class Snip {
 public:
  static Snip& shared();
  bool isSnapshotting() const { return isSnapshotting_; }
  void setIsSnapshotting(bool on) { isSnapshotting_ = on; }

  void startWithCompletion(std::function<void(std::shared_ptr<platform::ui::Image>)> completion);
  void stopWithImage(std::shared_ptr<platform::ui::Image> image);
  void stop();
  void mouseMoved();
  void screenChanged(const platform::Notification& notification);

  const std::vector<std::shared_ptr<SnipWindowController>>& windowControllers() const { return controllers_; }
  std::shared_ptr<SnipWindowController> currentMainWindowController() const { return current_.lock(); }
  void resetForTesting();

 private:
  Snip() = default;
  void makeCurrent(const std::shared_ptr<SnipWindowController>& controller);

  bool isSnapshotting_ = false;
  std::vector<std::shared_ptr<SnipWindowController>> controllers_;
  std::function<void(std::shared_ptr<platform::ui::Image>)> completion_;
  std::shared_ptr<MMEventMonitor> mouseMoveMonitor_;
  std::shared_ptr<MMEventMonitor> rightMouseDownMonitor_;
  std::weak_ptr<SnipWindowController> current_;
  std::vector<platform::NotificationCenter::ObserverId> observers_;
};

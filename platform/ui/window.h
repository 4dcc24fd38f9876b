// Windows, panels, controllers and the window server of the UI model.
//
// A window's frame is in screen coordinates; a titled window keeps 28 points at its
// top for the title bar, and its content view fills the rest (window coordinates
// start at the frame's lower left). The window server keeps the visible windows in
// z-order, front to back: a higher level is always in front of a lower one, and
// ordering a window front puts it at the front of its level. It also knows the key
// window (receives key events; only a window that canBecomeKeyWindow) and the main
// window. center() puts a window exactly in the middle of the main screen's visible
// frame. A sheet is attached to one window at a time (later sheets wait), placed at
// the top centre of its parent, and ends with a response code passed to its handler;
// closing or destroying the parent ends its sheets with ModalResponse::abort.
// A visible window is kept alive by the window server, as the original platform does.
// Window and view code runs on the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"

namespace platform::ui {

namespace StyleMask {
constexpr uint64_t borderless = 0;
constexpr uint64_t titled = 1u << 0;
constexpr uint64_t closable = 1u << 1;
constexpr uint64_t miniaturizable = 1u << 2;
constexpr uint64_t resizable = 1u << 3;
constexpr uint64_t utilityWindow = 1u << 4;
constexpr uint64_t nonactivatingPanel = 1u << 7;
constexpr uint64_t hudWindow = 1u << 13;
constexpr uint64_t fullSizeContentView = 1u << 15;
}  // namespace StyleMask

namespace WindowLevel {
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int modalPanel = 8;
constexpr int mainMenu = 24;
constexpr int status = 25;
constexpr int popUpMenu = 101;
constexpr int screenSaver = 1000;
}  // namespace WindowLevel

enum class BackingStore { retained, nonretained, buffered };

// Sheet and alert responses.
namespace ModalResponse {
constexpr int64_t ok = 1;
constexpr int64_t cancel = 0;
constexpr int64_t stop = -1000;
constexpr int64_t abort = -1001;
constexpr int64_t firstButton = 1000;
constexpr int64_t secondButton = 1001;
constexpr int64_t thirdButton = 1002;
}  // namespace ModalResponse

class WindowController;
class ViewController;

class Window : public std::enable_shared_from_this<Window> {
 public:
  static constexpr double kTitleBarHeight = 28;

  Window(Rect contentRect, uint64_t styleMask, BackingStore backing = BackingStore::buffered, bool defer = false);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  Rect frame() const { return frame_; }
  // `display` redisplays at once (counted in displayCount).
  void setFrame(Rect frame, bool display = false);
  void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
  void setFrameTopLeftPoint(Point topLeft) { setFrame({{topLeft.x, topLeft.y - frame_.size.height}, frame_.size}); }
  void setContentSize(Size size);
  Rect contentRectForFrameRect(Rect frame) const;
  Rect frameRectForContentRect(Rect content) const;
  int displayCount() const { return displayCount_; }
  void center();

  uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(uint64_t mask);
  int level() const { return level_; }
  void setLevel(int level);
  BackingStore backingType() const { return backing_; }

  std::string title;
  Color backgroundColor = Color::white();
  bool opaque = true;
  bool hasShadow = true;
  double alphaValue = 1.0;
  bool ignoresMouseEvents = false;
  bool restorable = true;
  bool releasedWhenClosed = false;
  bool movableByWindowBackground = false;
  uint64_t collectionBehavior = 0;
  std::optional<Size> contentMaxSize;
  std::optional<Size> contentMinSize;

  std::shared_ptr<View> contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);
  std::shared_ptr<ViewController> contentViewController() const { return contentViewController_; }
  void setContentViewController(std::shared_ptr<ViewController> controller);
  WindowController* windowController() const { return windowController_; }

  bool isVisible() const { return visible_; }
  bool isKeyWindow() const;
  bool isMainWindow() const;
  virtual bool canBecomeKeyWindow() const;
  virtual bool canBecomeMainWindow() const;

  void makeKeyAndOrderFront();
  void orderFront();
  // Orders front even while another application is active.
  void orderFrontRegardless();
  void orderBack();
  void orderOut();
  void makeKeyWindow();
  void makeMainWindow();
  void close();

  void beginSheet(std::shared_ptr<Window> sheet, std::function<void(int64_t)> handler = {});
  // Ends the attached sheet, or withdraws a waiting one; its handler gets the code.
  void endSheet(Window* sheet, int64_t returnCode = ModalResponse::stop);
  Window* attachedSheet() const { return attached_ ? attached_->sheet.get() : nullptr; }
  Window* sheetParent() const { return sheetParent_; }

  View* firstResponder() const { return firstResponder_; }
  bool makeFirstResponder(View* view);

  // Delivery of an event that the event hub routed to this window.
  virtual void sendEvent(Event event);

  Point convertPointToScreen(Point p) const { return {p.x + frame_.origin.x, p.y + frame_.origin.y}; }
  Point convertPointFromScreen(Point p) const { return {p.x - frame_.origin.x, p.y - frame_.origin.y}; }
  Rect convertRectToScreen(Rect r) const { return r.offsetBy(frame_.origin.x, frame_.origin.y); }
  // The screen holding the largest part of the window; absent when it is on none.
  std::optional<Screen> screen() const;

  // Delegate callbacks; the last one set wins.
  std::function<bool()> windowShouldClose;
  std::function<void()> windowWillClose;
  std::function<void()> windowDidBecomeKey;
  std::function<void()> windowDidResignKey;

 private:
  friend class WindowServer;
  friend class WindowController;
  struct SheetEntry {
    std::shared_ptr<Window> sheet;
    std::function<void(int64_t)> handler;
  };
  void layoutContentView();
  void presentSheet(SheetEntry entry);
  // Ends the attached and the waiting sheets with ModalResponse::abort.
  void abortSheets();

  Rect frame_;
  uint64_t styleMask_;
  int level_ = WindowLevel::normal;
  BackingStore backing_;
  int displayCount_ = 0;
  bool visible_ = false;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<ViewController> contentViewController_;
  WindowController* windowController_ = nullptr;
  View* firstResponder_ = nullptr;
  std::optional<SheetEntry> attached_;
  std::deque<SheetEntry> waitingSheets_;
  Window* sheetParent_ = nullptr;
};

class Panel : public Window {
 public:
  using Window::Window;
  // A floating panel sits at the floating level.
  void setFloatingPanel(bool on);
  bool isFloatingPanel() const { return floating_; }
  bool becomesKeyOnlyIfNeeded = false;
  bool worksWhenModal = false;
  bool hidesOnDeactivate = true;
  bool canBecomeMainWindow() const override { return false; }

 private:
  bool floating_ = false;
};

class ViewController {
 public:
  virtual ~ViewController() = default;
  // Loads the view on first use (loadView, then viewDidLoad).
  std::shared_ptr<View> view();
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }
  bool isViewLoaded() const { return view_ != nullptr; }
  std::string title;

 protected:
  virtual std::shared_ptr<View> loadView() { return std::make_shared<View>(Rect{0, 0, 480, 270}); }
  virtual void viewDidLoad() {}

 private:
  std::shared_ptr<View> view_;
};

class WindowController {
 public:
  WindowController() = default;
  explicit WindowController(std::shared_ptr<Window> window);
  explicit WindowController(std::string windowNibName) : windowNibName(std::move(windowNibName)) {}
  virtual ~WindowController();
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  // Loads the window on first use (loadWindow, then windowDidLoad).
  std::shared_ptr<Window> window();
  void setWindow(std::shared_ptr<Window> window);
  bool isWindowLoaded() const { return window_ != nullptr; }
  // Makes the window key and front (front only for a panel that becomes key only if needed).
  virtual void showWindow(const void* sender = nullptr);
  void close();
  // The name of the interface the window is built from (built in code).
  std::string windowNibName;

 protected:
  virtual std::shared_ptr<Window> loadWindow();
  virtual void windowDidLoad() {}

 private:
  std::shared_ptr<Window> window_;
};

class WindowServer {
 public:
  static WindowServer& shared();
  // Visible windows, front to back.
  std::vector<std::shared_ptr<Window>> orderedWindows() const { return ordered_; }
  Window* keyWindow() const { return key_; }
  Window* mainWindow() const { return main_; }
  // The front-most visible window under the screen point that takes mouse events.
  std::shared_ptr<Window> windowAt(Point screenPoint) const;
  // Index in the front-to-back order, -1 when not visible.
  int orderIndex(const Window* window) const;
  void resetForTesting();

 private:
  friend class Window;
  void orderFront(Window* w);
  void orderBack(Window* w);
  void orderOut(Window* w);
  void setKey(Window* w);
  void setMain(Window* w);
  void forget(Window* w);
  void insertByLevel(std::shared_ptr<Window> w, bool front);

  std::vector<std::shared_ptr<Window>> ordered_;
  Window* key_ = nullptr;
  Window* main_ = nullptr;
};

}  // namespace platform::ui

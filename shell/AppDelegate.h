// The application delegate: the start-up sequence, the home window it owns, the
// status item, the key monitors of the screen-region translation, the login item,
// the update list, reopening and termination.
//
// Start-up (applicationDidFinishLaunching), in order on the main thread, none
// waiting for another: 1 cleanSaveData, 2 the log file, 3 reachability, 4 the home
// window, 5 the device descriptions, 6 the server selection (host probe, OCR
// token, language tables; only when the language group has ended are the device
// links made), 7 the status item, 8 the key monitors and permissions, 9 the login
// item, 10 the update list, 11 "OpenAppNotification".
//
// A version change resets every preference except the privacy consent and the
// file targets of the voice keywords. Control+Q acts once per key press (repeats
// and key-up ignored) and Escape likewise. The firmware entries of the update list
// are kept here and put back on the device record when the mouse returns after a
// disconnect, and the list is fetched again then.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/PPHTTPRequest.h"
#include "platform/json.h"
#include "platform/notification_center.h"
#include "platform/ui/event.h"
#include "platform/ui/status_item.h"
#include "shell/HomeViewController.h"

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
 public:
  static constexpr const char* kAppVersionKey = "AppVersion";
  static constexpr const char* kStatusToolTip = "Bravik Deskmate";
  static constexpr const char* kStatusImage = "icon_t_g";
  static constexpr uint16_t kKeyQ = 12;
  static constexpr uint16_t kKeyEscape = 53;

  // `arguments`: the process arguments, program first (kept for the relaunch).
  explicit AppDelegate(std::vector<std::string> arguments = {});
  virtual ~AppDelegate();

  // The application's delegate: set when start-up begins.
  static std::shared_ptr<AppDelegate> shared();

  std::shared_ptr<HomeWindowController> homeWc;
  std::shared_ptr<platform::ui::StatusItem> statusItem;
  bool toRelaunch = false;
  // The key actions the device link's dispatcher runs (its home-window and
  // screen-region callbacks come from here).
  std::shared_ptr<class VoicePressActions> pressActions;

  // Application-delegate operations.
  void applicationDidFinishLaunching();
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void applicationWillTerminate();
  bool applicationSupportsSecureRestorableState() const { return true; }
  void applicationWillResignActive() {}
  void applicationDidBecomeActive() {}

  // Makes the home window key and front and activates the application (the status
  // item, "OpenAppNotification", a reopen).
  void openApp();
  // A later start of the program handed over: what the system does on a reopen (asks
  // applicationShouldHandleReopen, then brings the application and its home window up).
  void reopen();
  void exitApp();
  virtual void setttingBootUpAction();
  void selfStartUponStartup(bool enable);
  void showUpdateAlert(const std::string& downloadAddress);
  // The update alert ("发现新版本", "确定" / "取消") as a sheet on the home window;
  // `confirmed` runs when the first button ends it.
  static void presentUpdateAlert(std::function<void()> confirmed);
  void keyDowns(const platform::ui::Event& event);

  // Start-up steps.
  virtual void cleanSaveData();
  virtual void redirectNSlogToDocumentFolder();
  virtual void reachability();
  virtual void initWindowController();
  virtual void getAllDeviceConfigDatas();
  virtual void nodeServerSelection();
  virtual void getLanguagConfig();
  virtual void addStatusItem();
  virtual void keyboardEnentAndCheckSystemAuthorize();
  virtual void checkUpdate();
  virtual void observeOpenApp();

  // What the update list gave: the alert when the application entry is newer, and
  // the firmware entries for the device record.
  void handleUpdateList(const platform::json& reply, bool offerApplication = true);
  const platform::json& firmwareList() const { return firmwareList_; }

  // Services of other layers the steps call; the defaults are the real ones.
  struct Services {
    // Probe, OCR token and language group; the argument runs once the group ended.
    std::function<void(std::function<void()> languagesEnded)> serverSelection;
    std::function<void()> startDeviceLinks;
    std::function<void(PPSuccess, PPFailure)> updateList;
    // The screen-region overlay of the translation layer (shown, hidden).
    std::function<void()> showScreenRegion;
    std::function<void()> hideScreenRegion;
    // Whether standard output and error go to the log file; absent: unless a terminal.
    std::optional<bool> redirectStreams;
    // Ends the main run loop after applicationWillTerminate.
    std::function<void()> terminate;
    // Gives up the single-instance claim (the program's lock and bus name), so that a
    // relaunched instance does not hand over to this one, which is quitting.
    std::function<void()> releaseInstance;
  };
  Services services;

 private:
  void onDeviceRefresh();
  std::vector<std::string> arguments_;
  platform::json firmwareList_ = platform::json::array();
  bool refetchingFirmware_ = false;
  std::vector<platform::NotificationCenter::ObserverId> observers_;
  int reachabilityListener_ = 0;
};

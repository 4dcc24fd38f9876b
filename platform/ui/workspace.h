// The application and the workspace of the UI model.
//
// Application: whether this application is active. activateIgnoringOtherApps(true)
// makes it active and front-most; with false it becomes active only when no other
// application is front-most, so it never takes focus from the front application.
// Every request is recorded. A click on one of our windows activates the
// application (except in a non-activating panel), as the window server does.
// Workspace: opens addresses and files with `xdg-open` and launches programs, each
// through posix_spawnp with an argument vector, never a shell; a text that starts
// with "-" is refused so it cannot pass as an option. Every request is recorded;
// processes start only when launching is on, which by default it is outside
// virtual time (so tests only record). It also answers the front-most and the
// running applications (set by tests; this application while it is active).
// activateApplication brings another application to the front with all its
// windows: the desktop backend asks the window manager; the model makes it the
// front-most application. Every activation is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

struct RunningApplication {
  std::string bundleIdentifier;
  std::string localizedName;
  int64_t processIdentifier = 0;
  bool operator==(const RunningApplication&) const = default;
};

class Application {
 public:
  static Application& shared();
  RunningApplication info() const;
  bool isActive() const;
  void activateIgnoringOtherApps(bool ignoringOtherApps);
  void deactivate();
  // The user clicked one of our windows (not recorded as a request).
  void activateByClick();
  std::vector<bool> activationRequests() const;
  void resetForTesting();

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  std::vector<bool> requests_;
};

class Workspace {
 public:
  static Workspace& shared();

  // True when the request was accepted (and, with launching on, the process started).
  bool openURL(const std::string& address);
  bool openFile(const std::string& path);
  bool launchApplication(const std::string& program, const std::vector<std::string>& arguments = {});

  // Argument vectors of every accepted request, in order.
  std::vector<std::vector<std::string>> commands() const;
  // Addresses and files given to openURL / openFile, in order.
  std::vector<std::string> openedURLs() const;

  RunningApplication frontmostApplication() const;
  // Brings another application to the front (this one becomes inactive).
  void setFrontmostApplication(const RunningApplication& app);
  std::vector<RunningApplication> runningApplications() const;
  void setRunningApplications(std::vector<RunningApplication> apps);

  // True when the application no longer runs. The model knows the front-most and
  // the running applications; an installed backend's `activation` answers from the
  // desktop.
  bool isTerminated(const RunningApplication& app) const;
  // False when it was not running or the desktop refused.
  bool activateApplication(const RunningApplication& app);
  std::vector<RunningApplication> activatedApplications() const;
  // The desktop's side (backend.h).
  struct ActivationBackend {
    std::function<bool(const RunningApplication&)> isRunning;
    std::function<bool(const RunningApplication&)> activate;
  };

  void setLaunchesProcesses(std::optional<bool> on);
  void resetForTesting();

 private:
  friend class Application;
  bool run(std::vector<std::string> argv, const std::string& opened);
  bool launching() const;

  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> commands_;
  std::vector<std::string> opened_;
  RunningApplication otherFront_{"desktop", "Desktop", 1};
  std::vector<RunningApplication> running_;
  std::vector<RunningApplication> activated_;
  std::optional<bool> launches_;
};

}  // namespace platform::ui

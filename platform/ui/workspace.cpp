#include "platform/ui/workspace.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/backend.h"

extern char** environ;

namespace platform::ui {

// ---- Application

Application& Application::shared() {
  static auto* a = new Application();
  return *a;
}

RunningApplication Application::info() const {
  return {"com.orvane.desktop", "Orvane", static_cast<int64_t>(::getpid())};
}

bool Application::isActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

void Application::activateIgnoringOtherApps(bool ignoringOtherApps) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(ignoringOtherApps);
  if (ignoringOtherApps) active_ = true;
}

void Application::activateByClick() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = true;
}

void Application::deactivate() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
}

std::vector<bool> Application::activationRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void Application::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  active_ = false;
  requests_.clear();
}

// ---- Workspace

Workspace& Workspace::shared() {
  static auto* w = new Workspace();
  return *w;
}

bool Workspace::launching() const { return launches_ ? *launches_ : !Clock::isVirtual(); }

bool Workspace::run(std::vector<std::string> argv, const std::string& opened) {
  bool start;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(argv);
    if (!opened.empty()) opened_.push_back(opened);
    start = launching();
  }
  if (!start) return true;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // The program starts with no signal blocked and every signal at its default: our
  // threads block SIGINT and SIGTERM for the signal thread, and a child must not
  // inherit that (kill would leave it running).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = ::posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    WL_LOG("could not start %s (error %d)", argv[0].c_str(), rc);
    return false;
  }
  std::thread([pid] {  // reaps the child
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

namespace {
bool openable(const std::string& text) {
  if (text.empty()) return false;
  if (text[0] == '-') {
    WL_LOG("refused to open a text that reads as an option");
    return false;
  }
  return true;
}
}  // namespace

bool Workspace::openURL(const std::string& address) {
  return openable(address) && run({"xdg-open", address}, address);
}

bool Workspace::openFile(const std::string& path) { return openable(path) && run({"xdg-open", path}, path); }

bool Workspace::launchApplication(const std::string& program, const std::vector<std::string>& arguments) {
  if (!openable(program)) return false;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(std::move(argv), "");
}

std::vector<std::vector<std::string>> Workspace::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> Workspace::openedURLs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

RunningApplication Workspace::frontmostApplication() const {
  if (Application::shared().isActive()) return Application::shared().info();
  std::lock_guard<std::mutex> lock(mutex_);
  return otherFront_;
}

void Workspace::setFrontmostApplication(const RunningApplication& app) {
  if (app == Application::shared().info()) {
    Application::shared().activateIgnoringOtherApps(true);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    otherFront_ = app;
  }
  Application::shared().deactivate();
}

std::vector<RunningApplication> Workspace::runningApplications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto apps = running_;
  apps.push_back(Application::shared().info());
  return apps;
}

void Workspace::setRunningApplications(std::vector<RunningApplication> apps) {
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = std::move(apps);
}

bool Workspace::isTerminated(const RunningApplication& app) const {
  const auto isRunning = installedBackend()->activation.isRunning;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isRunning) {
      if (app == otherFront_) return false;
      for (const auto& r : running_)
        if (r == app) return false;
      return app != Application::shared().info();
    }
  }
  return !isRunning(app);
}

bool Workspace::activateApplication(const RunningApplication& app) {
  if (isTerminated(app)) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    activated_.push_back(app);
  }
  const auto activate = installedBackend()->activation.activate;
  // The desktop tells the model of the new front application once it has one.
  if (activate) return activate(app);
  setFrontmostApplication(app);
  return true;
}

std::vector<RunningApplication> Workspace::activatedApplications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activated_;
}

void Workspace::setLaunchesProcesses(std::optional<bool> on) {
  std::lock_guard<std::mutex> lock(mutex_);
  launches_ = on;
}

void Workspace::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
  opened_.clear();
  otherFront_ = {"desktop", "Desktop", 1};
  running_.clear();
  activated_.clear();
  launches_.reset();
}

}  // namespace platform::ui

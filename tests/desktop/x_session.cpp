#include "tests/desktop/x_session.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace xsession {

namespace {

Session gSession;
bool gTried = false;
pid_t gXvfbPid = -1;
Child* gWm = nullptr;

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    if (::access((p.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool wmRunning(Display* d) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                               &data) == Success &&
            data && n == 1;
  if (data) XFree(data);
  return ok;
}

void start() {
  gTried = true;
  for (const char* p : {"Xvfb", "openbox"})
    if (!onPath(p)) {
      gSession.why = std::string(p) + " is not installed (scripts/install-deps.sh installs it)";
      return;
    }
  // Xvfb picks a free display and writes its number to the pipe once it listens.
  int fds[2];
  if (::pipe(fds) != 0) {
    gSession.why = "no pipe";
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    gSession.why = "Xvfb did not start";
    return;
  }
  gXvfbPid = pid;
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&pfd, 1, 200) > 0) {
      char buf[32];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    stopSession();
    gSession.why = "Xvfb did not report a display";
    return;
  }
  gSession.display = ":" + number.substr(0, number.find('\n'));
  ::setenv("DISPLAY", gSession.display.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  // The file chooser keeps its settings; without a session bus dconf cannot.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  gWm = new Child({"openbox", "--sm-disable"}, false, false);
  Display* d = XOpenDisplay(gSession.display.c_str());
  if (!d) {
    stopSession();
    gSession.why = "cannot open the Xvfb display";
    return;
  }
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!wmRunning(d) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // waiting for another process, bounded
  bool wm = wmRunning(d);
  XCloseDisplay(d);
  if (!wm) {
    stopSession();
    gSession.why = "openbox did not start";
    return;
  }
  gSession.ok = true;
  std::atexit(stopSession);
}

}  // namespace

const Session& session() {
  if (!gTried) start();
  return gSession;
}

void stopSession() {
  if (gWm) {
    gWm->stop();
    delete gWm;
    gWm = nullptr;
  }
  if (gXvfbPid > 0) {
    ::kill(gXvfbPid, SIGTERM);
    ::waitpid(gXvfbPid, nullptr, 0);
    gXvfbPid = -1;
  }
}

Child::Child(const std::vector<std::string>& argv, bool pipeStdin, bool pipeStdout) {
  int inFds[2] = {-1, -1}, outFds[2] = {-1, -1};
  if (pipeStdin && ::pipe2(inFds, O_CLOEXEC) != 0) return;
  if (pipeStdout && ::pipe2(outFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipeStdin) posix_spawn_file_actions_adddup2(&fa, inFds[0], 0);
  else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (pipeStdout) posix_spawn_file_actions_adddup2(&fa, outFds[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!std::getenv("ORVANE_TEST_VERBOSE")) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (pipeStdin) {
    ::close(inFds[0]);
    in_ = inFds[1];
  }
  if (pipeStdout) {
    ::close(outFds[1]);
    out_ = outFds[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
}

Child::~Child() { stop(); }

Child::Child(Child&& o) noexcept { *this = std::move(o); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    in_ = o.in_;
    out_ = o.out_;
    status_ = o.status_;
    reaped_ = o.reaped_;
    buffer_ = std::move(o.buffer_);
    o.pid_ = -1;
    o.in_ = o.out_ = -1;
  }
  return *this;
}

void Child::write(const std::string& text) {
  if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
}

void Child::closeStdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

const std::string& Child::output() {
  if (out_ < 0) return buffer_;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  return buffer_;
}

bool Child::hasLine(const std::string& line) {
  const std::string& out = output();
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) return false;
    if (out.compare(pos, end - pos, line) == 0) return true;
    pos = end + 1;
  }
  return false;
}

bool Child::exited() {
  if (reaped_) return true;
  if (pid_ <= 0) return true;
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = st;
    output();
    return true;
  }
  return false;
}

void Child::stop() {
  closeStdin();
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  if (out_ >= 0) {
    output();
    ::close(out_);
  }
  out_ = -1;
  pid_ = -1;
}

std::string clientProgram() { return ORVANE_TEST_CLIENT; }

std::string screenshotFolder() {
  std::filesystem::create_directories(ORVANE_SCREENSHOTS);
  return ORVANE_SCREENSHOTS;
}

}  // namespace xsession

// A private X session for desktop tests: Xvfb on a display it picks itself, the
// openbox window manager, and helpers for real X clients (started and stopped by
// process id). The session starts once per test binary; tests skip with its reason
// when no X server can be started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace xsession {

struct Session {
  bool ok = false;
  std::string why;      // why there is no session
  std::string display;  // ":N"
};
// Starts Xvfb and openbox on first use and sets DISPLAY, DBUS_SESSION_BUS_ADDRESS
// ("disabled:") and NO_AT_BRIDGE for this process and its children.
const Session& session();
// Stops the window manager and the X server (at exit of the test binary).
void stopSession();

// A child process with optional pipes to its standard input and output.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, bool pipeStdin, bool pipeStdout);
  ~Child();
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void write(const std::string& text);
  void closeStdin();
  // Reads what is there without blocking; returns everything read so far.
  const std::string& output();
  bool hasLine(const std::string& line);
  // True once it exited (reaped); its status in exitStatus().
  bool exited();
  int exitStatus() const { return status_; }
  void stop();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

// Path of the test client program (the other application).
std::string clientProgram();
// Folder for screenshots kept as CI artifacts.
std::string screenshotFolder();

}  // namespace xsession

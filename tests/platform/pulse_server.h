// A private PulseAudio server for tests: its own home, runtime folder and socket, no
// system configuration, stopped by its process id. PULSE_SERVER points at it while it runs.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_env.h"

namespace pulsetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool canConnect(const fs::path& socketPath) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

inline std::string findProgram(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

// A private PulseAudio server: its own home, runtime folder and socket, stopped by pid.
class PulseServer {
 public:
  // `modules` are loaded after the native protocol (e.g. a sine source).
  bool start(const std::vector<std::string>& modules, std::string* why) {
    const std::string program = findProgram("pulseaudio");
    if (program.empty()) {
      *why = "pulseaudio is not installed";
      return false;
    }
    dir_ = testenv::home() / ("pulse-" + std::to_string(++serial_));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run" / "pulse");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    socket_ = dir_ / "native";

    std::vector<std::string> args = {program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--log-target=file:" + (dir_ / "server.log").string(), "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
    for (const auto& m : modules) {
      args.push_back("-L");
      args.push_back(m);
    }
    std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                                    "PULSE_RUNTIME_PATH=" + (dir_ / "run" / "pulse").string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      *why = "pulseaudio did not start";
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (canConnect(socket_)) {
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        return true;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    *why = "pulseaudio did not open its socket";
    stop();
    return false;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  ~PulseServer() { stop(); }

  fs::path socket() const { return socket_; }

 private:
  static inline int serial_ = 0;
  fs::path dir_, socket_;
  pid_t pid_ = 0;
};

}  // namespace pulsetest

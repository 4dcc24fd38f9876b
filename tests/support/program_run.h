// The built program run as a user starts it, for tests: a home of its own (ORVANE_HOME
// and HOME), no sound server, its standard output and error kept in files in that home,
// its log read back from there; stopped by its pid.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testprogram {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One run of the program: its home, its standard output and error in files there.
class Program {
 public:
  // `extraEnv`: further "NAME=value" entries (the desktop's DISPLAY and session bus).
  explicit Program(fs::path home, std::vector<std::string> args = {"--headless"}, std::vector<std::string> extraEnv = {})
      : home_(std::move(home)) {
    fs::create_directories(home_);
    std::vector<std::string> env{"ORVANE_HOME=" + home_.string(), "HOME=" + home_.string(), "PATH=/usr/bin:/bin",
                                 // No sound server: the microphone permission must say so.
                                 "PULSE_SERVER=unix:" + (home_ / "no-pulse").string()};
    for (const char* name : {"ORVANE_RESOURCES", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_PROGRAM;  // the including test binary's definition
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int n = runs_++;
    out_ = home_ / ("stdout-" + std::to_string(n) + ".txt");
    err_ = home_ / ("stderr-" + std::to_string(n) + ".txt");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, program.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Standard output and every log file of the home.
  std::string log() const {
    std::string all = slurp(out_);
    std::error_code ec;
    for (fs::directory_iterator it(home_ / "Documents" / "Log", ec), end; !ec && it != end; it.increment(ec))
      all += slurp(it->path());
    return all;
  }
  std::string out() const { return slurp(out_); }
  std::string err() const { return slurp(err_); }
  // Waits until the home's log holds `text` `times` times (runs of one home share it).
  bool logHas(const std::string& text, size_t times = 1, double seconds = 10) const {
    auto count = [&] {
      const std::string all = log();
      size_t n = 0;
      for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
      return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (count() < times && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return count() >= times;
  }
  // The exit code, or -1 when it did not exit within `seconds` (then it is killed).
  int exitCode(double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int stop() {
    ::kill(pid_, SIGTERM);
    return exitCode(5);
  }
  const fs::path& home() const { return home_; }

 private:
  fs::path home_, out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  static inline int runs_ = 0;
};

}  // namespace testprogram

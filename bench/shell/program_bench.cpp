// The program as a user starts it, headless (and on the desktop when DISPLAY names an X
// server with a window manager): the time from the start to the device links, the
// resident memory once idle, and how often its threads wake while idle (voluntary and
// forced context switches of every thread, from /proc/<pid>/task/*/status).
// Goals: start to device links under 50 ms, idle resident memory under 20 MB headless,
// no periodic wake-up while idle, no disk flush on the main thread before the device
// links on a fresh home (counted under strace: fsync, fdatasync, sync_file_range, msync,
// syncfs, sync). ORVANE_IDLE_SECONDS sets the idle window (60).
// On the desktop the window starts once the home window's pages have loaded and the
// one-shot timers that follow a page's scripts have run (ORVANE_DESKTOP_SETTLE_SECONDS,
// 35: WebKit releases the UI process's script context 10 s after the last script
// result, and stops its display-refresh thread some 30 s after the last paint); the
// wake-ups of the libraries' own threads (WebKit, GLib, Mesa) are counted apart.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  pid_t pid = -1;
  fs::path home;
  fs::path traced;
  Clock::time_point started;

  // With `trace`, the program runs under strace, which writes its flushes and writes
  // (by thread) into `trace`.
  explicit Program(bool desktop, const fs::path& trace = {}) {
    char dir[] = "/tmp/orvane-program-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    home = dir;
    started = Clock::now();
    traced = trace;
    pid = fork();
    if (pid == 0) {
      setenv("ORVANE_HOME", dir, 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      if (!desktop) unsetenv("DISPLAY");
      const char* null = "/dev/null";
      freopen(null, "w", stdout);
      freopen(null, "w", stderr);
      std::vector<const char*> args;
      if (!trace.empty()) {
        for (const char* a : {"strace", "-f", "-qq", "-s", "256", "-e", "signal=none", "-e",
                              "trace=execve,fsync,fdatasync,sync_file_range,msync,syncfs,sync,write", "-o"})
          args.push_back(a);
        args.push_back(trace.c_str());
      }
      args.push_back(ORVANE_PROGRAM);
      if (!desktop) args.push_back("--headless");
      args.push_back(nullptr);
      if (!trace.empty()) execvp("strace", const_cast<char* const*>(args.data()));
      else execv(ORVANE_PROGRAM, const_cast<char* const*>(args.data()));
      _exit(127);
    }
  }
  ~Program() {
    if (pid > 0) {
      // strace ends with the program; stopped itself, it would leave the program running.
      const pid_t program = traced.empty() ? pid : tracedProgram();
      kill(program > 0 ? program : pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    std::error_code ec;
    if (!home.empty()) fs::remove_all(home, ec);
  }

  // The traced program's id: the thread of the trace's first line (its execve).
  pid_t tracedProgram() const {
    std::ifstream in(traced);
    long id = 0;
    in >> id;
    return static_cast<pid_t>(id);
  }

  std::string log() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "Documents" / "Log", ec)) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    }
    return {};
  }
  // Seconds from the start until the log holds `line`; negative when it never did.
  double secondsUntil(const std::string& line, double limit = 20) const {
    while (Clock::now() - started < std::chrono::duration<double>(limit)) {
      if (log().find(line) != std::string::npos) return std::chrono::duration<double>(Clock::now() - started).count();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
  }
  long statusField(const fs::path& status, const std::string& field) const {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
  }
  long residentKiB() const { return statusField(fs::path("/proc") / std::to_string(pid) / "status", "VmRSS"); }
  // Context switches by thread (its id and name).
  std::map<std::string, long> switches() const {
    std::map<std::string, long> out;
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
      std::ifstream comm(t.path() / "comm");
      std::string name;
      std::getline(comm, name);
      out[t.path().filename().string() + " " + name] =
          statusField(t.path() / "status", "voluntary_ctxt_switches") +
          statusField(t.path() / "status", "nonvoluntary_ctxt_switches");
    }
    return out;
  }
};

const char* kDeviceLinks = "USB identities listed";
// Logged when a local page has loaded and its language is set.
const char* kPageLoaded = "设置语言成功";

// Threads the libraries start in our process, by name: WebKit's memory pressure and
// display-refresh monitors and its IPC queues, GLib's and GDBus's workers, Mesa's
// renderer and shader cache threads.
bool libraryThread(const std::string& name) {
  for (const char* n : {"PressureMonitor", "VBlankMonitor", "ReceiveQueue", "JITWorker", "ebsiteDataStore", "gmain",
                        "gdbus", "dconf worker", "pool-spawner", "HeapHelper"})
    if (name == n) return true;
  return name.rfind("llvmpipe-", 0) == 0 || name.find(":disk$") != std::string::npos ||
         name.rfind("pool-", 0) == 0;
}
std::vector<std::string> gLines;

// Wake-ups between two looks, of our threads and of the libraries'.
struct Woken {
  long ours = 0, theirs = 0;
  std::string oursByThread, theirsByThread;
};
Woken woken(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  Woken w;
  for (const auto& [thread, n] : after) {
    auto it = before.find(thread);
    const long woke = n - (it == before.end() ? 0 : it->second);
    if (woke <= 0) continue;
    const std::string item = " " + thread + ":" + std::to_string(woke);
    if (libraryThread(thread.substr(thread.find(' ') + 1))) {
      w.theirs += woke;
      w.theirsByThread += item;
    } else {
      w.ours += woke;
      w.oursByThread += item;
    }
  }
  return w;
}

void BM_HeadlessStartToDeviceLinks(benchmark::State& state) {
  std::vector<double> took;
  for (auto _ : state) {
    Program p(false);
    const double s = p.secondsUntil(kDeviceLinks);
    if (s < 0) {
      state.SkipWithError("the device links never started");
      break;
    }
    took.push_back(s);
    state.SetIterationTime(s);
  }
  if (took.empty()) return;
  std::sort(took.begin(), took.end());
  char line[160];
  std::snprintf(line, sizeof line, "headless start to device links: median %.1f ms, longest %.1f ms (goal < 50 ms)",
                took[took.size() / 2] * 1e3, took.back() * 1e3);
  gLines.push_back(line);
}

// Disk flushes of the main thread from the start until it writes the device links'
// log line, in a strace log: each line begins with the thread id; the first is the
// main thread's (strace starts it).
struct Flushes {
  int main = 0, others = 0;
  bool reached = false;
};
Flushes flushesBeforeDeviceLinks(const fs::path& trace) {
  std::ifstream in(trace);
  std::string line;
  Flushes f;
  std::string mainThread;
  while (std::getline(in, line)) {
    const size_t space = line.find(' '), start = line.find_first_not_of(' ', space);
    if (start == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    if (mainThread.empty()) mainThread = thread;
    const std::string call = line.substr(start);
    if (call.rfind("<...", 0) == 0) continue;  // the end of a call another thread's interrupted
    const std::string name = call.substr(0, call.find('('));
    if (name == "write") {
      if (line.find(kDeviceLinks) != std::string::npos) {
        f.reached = true;
        break;
      }
    } else if (name != "execve") {
      (thread == mainThread ? f.main : f.others) += 1;
    }
  }
  return f;
}

void BM_HeadlessStartFlushes(benchmark::State& state) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) {
    state.SkipWithError("no strace");
    return;
  }
  for (auto _ : state) {
    char dir[] = "/tmp/orvane-program-trace-XXXXXX";
    if (!mkdtemp(dir)) break;
    const fs::path trace = fs::path(dir) / "trace";
    Flushes f;
    {
      Program p(false, trace);
      if (p.secondsUntil(kDeviceLinks) < 0) {
        state.SkipWithError("the device links never started");
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // strace writes its log behind
        f = flushesBeforeDeviceLinks(trace);
      }
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!f.reached) {
      state.SkipWithError("the trace holds no device links");
      break;
    }
    state.counters["main_flushes"] = f.main;
    char line[200];
    std::snprintf(line, sizeof line,
                  "fresh home, disk flushes before the device links: %d on the main thread (goal 0), %d on others",
                  f.main, f.others);
    gLines.push_back(line);
  }
}

void idle(benchmark::State& state, bool desktop) {
  const char* env = getenv("ORVANE_IDLE_SECONDS");
  const double seconds = env ? atof(env) : 60;
  for (auto _ : state) {
    Program p(desktop);
    if (p.secondsUntil(kDeviceLinks) < 0) {
      state.SkipWithError("the device links never started");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up's own work settles
    if (desktop) {
      const char* settle = getenv("ORVANE_DESKTOP_SETTLE_SECONDS");
      if (p.secondsUntil(kPageLoaded, 30) < 0) {
        state.SkipWithError("the home window's page never loaded");
        break;
      }
      const auto start = p.switches();
      std::this_thread::sleep_for(std::chrono::duration<double>(settle ? atof(settle) : 35));
      const Woken tail = woken(start, p.switches());
      gLines.push_back("desktop start-up tail (one-shot timers once the page has loaded): our threads " +
                       std::to_string(tail.ours) + tail.oursByThread + "; the libraries' threads " +
                       std::to_string(tail.theirs) + tail.theirsByThread);
    }
    const auto before = p.switches();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The libraries loaded on first use stay unmapped while nothing records or speaks.
    std::string onDemand;
    {
      std::ifstream maps(fs::path("/proc") / std::to_string(p.pid) / "maps");
      std::stringstream text;
      text << maps.rdbuf();
      for (const char* soname : {"libpulse.so", "libpulse-simple.so", "libespeak-ng.so", "libpocketsphinx.so",
                                 "libsphinxbase.so"})
        if (text.str().find(soname) != std::string::npos) onDemand += std::string(onDemand.empty() ? "" : ", ") + soname;
    }
    gLines.push_back(std::string(desktop ? "desktop" : "headless") + " idle: libraries loaded on first use mapped: " +
                     (onDemand.empty() ? "none" : onDemand));
    const Woken w = woken(before, p.switches());
    const long total = w.ours;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "%s idle: resident %.1f MB (goal < 20 MB headless), %ld wake-ups of our threads in %.0f s (goal 0)%s%s"
                  "; the libraries' threads %ld%s",
                  desktop ? "desktop" : "headless", p.residentKiB() / 1024.0, total, seconds,
                  w.oursByThread.empty() ? "" : "; by thread:", w.oursByThread.c_str(), w.theirs,
                  w.theirsByThread.c_str());
    gLines.push_back(line);
    state.counters["wakeups"] = static_cast<double>(total);
    state.counters["rss_mb"] = p.residentKiB() / 1024.0;
  }
}

void BM_HeadlessIdle(benchmark::State& state) { idle(state, false); }
void BM_DesktopIdle(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("DISPLAY names no X server");
    return;
  }
  idle(state, true);
}

BENCHMARK(BM_HeadlessStartToDeviceLinks)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessStartFlushes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DesktopIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& l : gLines) std::printf("%s\n", l.c_str());
  benchmark::Shutdown();
  return 0;
}

// The desktop program's memory against the bare WebKitGTK floor. The floor is this
// program run with --floor: a GTK 3 window of the home window's size holding one
// WebKitWebView (WebKitGTK 4.1, its default settings) that shows the page the home
// window shows at start (the resources' "common/index.html#/noDevice"). Then the
// installed program on the same display, from a fresh home (the privacy page over the
// page) and with the terms accepted, and once its home window has been closed. Each
// figure is the resident memory (VmRSS, with the proportional share PSS beside it) of
// the UI process and of its WebKit children, found by parent pid, once the page has
// loaded and ORVANE_SETTLE_SECONDS (5) have passed.
// Goal: every process of ours at most 1.1x its counterpart in the floor, and the sum.
// For the reader, the same window once it has run one script (--scripted-floor), which
// starts WebKit's script engine in the UI process as every page of ours does.
// Needs DISPLAY (an X server with a window manager). ORVANE_PROGRAM names the program
// to run (default: the one built beside this bench); ORVANE_RESOURCES the resources.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string gSelf;
std::vector<std::string> gLines;

double settleSeconds() {
  const char* env = getenv("ORVANE_SETTLE_SECONDS");
  return env ? atof(env) : 5;
}

std::string program() {
  const char* env = getenv("ORVANE_PROGRAM");
  return env && *env ? env : ORVANE_BUILT_PROGRAM;
}

// The resources the program itself would find: $ORVANE_RESOURCES, beside the program,
// the installed share folder, the source tree.
fs::path resources() {
  if (const char* env = getenv("ORVANE_RESOURCES"); env && *env) return env;
  const fs::path bin = fs::path(program()).parent_path();
  for (const fs::path& p : {bin / "resources", bin.parent_path() / "share" / "orvane" / "resources"})
    if (fs::exists(p / "common" / "index.html")) return p;
  return ORVANE_SOURCE_RESOURCES;
}

// ---- The floor: a bare window with one web view ---------------------------------

// `scripted`: once loaded, the window runs one script in its page, which starts
// WebKit's script engine in the UI process (as a page's first message does).
int runFloor(const char* address, bool scripted) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkRectangle screen{0, 0, 1920, 1080};
  if (GdkMonitor* m = gdk_display_get_primary_monitor(gdk_display_get_default())) gdk_monitor_get_geometry(m, &screen);
  // The home window's content: 0.8 x 0.7 of the screen, less its 60-point top bar.
  gtk_window_set_default_size(GTK_WINDOW(window), screen.width * 8 / 10, screen.height * 7 / 10);
  // The pages post to this name; an answer is not needed for them to draw.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "CefViewQuery");
  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer scripted) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     if (scripted)
                       webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
                     std::printf("loaded\n");
                     std::fflush(stdout);
                   }),
                   GINT_TO_POINTER(scripted));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), web);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), address);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

// ---- Processes -------------------------------------------------------------------

long field(const fs::path& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  return 0;
}

struct Process {
  pid_t pid;
  std::string name;
  long rssKiB, pssKiB;
};

pid_t parentOf(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  char state;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

// The process and its descendants, the process first.
std::vector<Process> tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string n = e.path().filename().string();
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    parents[std::stoi(n)] = parentOf(std::stoi(n));
  }
  std::vector<pid_t> pids{root};
  for (size_t i = 0; i < pids.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == pids[i]) pids.push_back(pid);
  std::vector<Process> out;
  for (pid_t pid : pids) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid);
    std::ifstream comm(dir / "comm");
    std::string name;
    std::getline(comm, name);
    const long rss = field(dir / "status", "VmRSS");
    if (rss == 0) continue;  // a zombie or a kernel thread
    out.push_back({pid, name, rss, field(dir / "smaps_rollup", "Pss")});
  }
  return out;
}

// What a process is for: the UI process, or the kind of WebKit child.
std::string role(const Process& p, bool first) {
  if (first) return "UI";
  for (const char* kind : {"WebKitWebProces", "WebKitNetworkPr", "WebKitGPUProces"})
    if (p.name == kind) return p.name == "WebKitWebProces" ? "web" : p.name == "WebKitNetworkPr" ? "network" : "GPU";
  return p.name;
}

struct Figures {
  std::vector<std::pair<std::string, Process>> byRole;  // in tree order
  long rss = 0, pss = 0;
};

Figures measure(pid_t root) {
  Figures f;
  auto t = tree(root);
  for (size_t i = 0; i < t.size(); ++i) {
    f.byRole.emplace_back(role(t[i], i == 0), t[i]);
    f.rss += t[i].rssKiB;
    f.pss += t[i].pssKiB;
  }
  return f;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's standard output
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
    }
    if (out >= 0) close(out);
  }
};

void spawn(Child& c, const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return;
  c.pid = fork();
  if (c.pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (!getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
}

bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string logOf(const fs::path& home) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home / "Documents" / "Log", ec)) return readAll(e.path());
  return {};
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Figures gFloor, gScriptedFloor;
bool gHaveFloor = false, gHaveScriptedFloor = false;

std::string mb(long kib) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f MB", kib / 1024.0);
  return b;
}

void report(const std::string& what, const Figures& ours) {
  char line[512];
  std::snprintf(line, sizeof line, "%s: %zu processes, RSS %s (PSS %s)", what.c_str(), ours.byRole.size(),
                mb(ours.rss).c_str(), mb(ours.pss).c_str());
  std::string text = line;
  if (gHaveFloor) {
    std::snprintf(line, sizeof line, ", %.3fx the floor's %s (goal at most 1.1x)", double(ours.rss) / gFloor.rss,
                  mb(gFloor.rss).c_str());
    text += line;
  }
  gLines.push_back(text);
  for (const auto& [r, p] : ours.byRole) {
    std::snprintf(line, sizeof line, "  %-8s pid %d %-16s RSS %s (PSS %s)", r.c_str(), p.pid, p.name.c_str(),
                  mb(p.rssKiB).c_str(), mb(p.pssKiB).c_str());
    text = line;
    if (gHaveFloor) {
      auto like = std::find_if(gFloor.byRole.begin(), gFloor.byRole.end(), [&](const auto& f) { return f.first == r; });
      if (like != gFloor.byRole.end()) {
        const double ratio = double(p.rssKiB) / like->second.rssKiB;
        std::snprintf(line, sizeof line, ": %.3fx the floor's %s process (%s)%s", ratio, r.c_str(),
                      mb(like->second.rssKiB).c_str(), ratio <= 1.1 ? "" : "  OVER 1.1x");
      } else {
        std::snprintf(line, sizeof line, ": the floor has no such process");
      }
      text += line;
      auto scripted = std::find_if(gScriptedFloor.byRole.begin(), gScriptedFloor.byRole.end(),
                                   [&](const auto& f) { return f.first == r; });
      if (gHaveScriptedFloor && &ours != &gScriptedFloor && scripted != gScriptedFloor.byRole.end()) {
        std::snprintf(line, sizeof line, "; %.3fx the scripted floor's (%s)", double(p.rssKiB) / scripted->second.rssKiB,
                      mb(scripted->second.rssKiB).c_str());
        text += line;
      }
    }
    gLines.push_back(text);
  }
}

// Runs the bare window (`--floor` or `--scripted-floor`) and measures it once its page
// has loaded and settled; false, with the error given to `state`, when it did not load.
bool measureFloor(benchmark::State& state, const char* mode, Figures& figures) {
  const std::string address = "file://" + (resources() / "common" / "index.html").lexically_normal().string() +
                              "#/noDevice";
  Child c;
  spawn(c, {gSelf, mode, address}, {});
  char buf[64] = {};
  // The child says when the page has loaded.
  const ssize_t n = read(c.out, buf, sizeof buf - 1);
  if (n <= 0 || std::string(buf).find("loaded") == std::string::npos) {
    state.SkipWithError("the bare window never loaded its page");
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
  figures = measure(c.pid);
  if (figures.byRole.size() < 2) {
    state.SkipWithError("the bare window's processes were gone before they were measured");
    return false;
  }
  return true;
}

void BM_BareWebKitWindow(benchmark::State& state) {
  for (auto _ : state) {
    if (!measureFloor(state, "--floor", gFloor)) return;
    gHaveFloor = true;
    report("bare WebKitGTK window (floor)", gFloor);
    state.counters["rss_mb"] = gFloor.rss / 1024.0;
  }
}

// For the reader: the same window once it has run one script. Every page of ours talks
// to the program, which starts WebKit's script engine in the UI process; the plain
// floor never does. Ours are set against the plain floor all the same.
void BM_BareWebKitWindowScripted(benchmark::State& state) {
  for (auto _ : state) {
    if (!measureFloor(state, "--scripted-floor", gScriptedFloor)) return;
    gHaveScriptedFloor = true;
    report("bare WebKitGTK window that has run one script", gScriptedFloor);
    state.counters["rss_mb"] = gScriptedFloor.rss / 1024.0;
  }
}

// The program from a fresh home, or with the terms accepted; `closeHome` then closes
// its home window (the window manager's close) and measures again.
void ours(benchmark::State& state, bool consented, bool closeHome) {
  for (auto _ : state) {
    char dir[] = "/tmp/orvane-floor-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    const fs::path home = dir;
    // Removed however the run ends (after the program has stopped).
    struct Remove {
      fs::path p;
      ~Remove() {
        std::error_code ec;
        fs::remove_all(p, ec);
      }
    } cleanup{home};
    if (consented) {
      fs::create_directories(home / "config");
      std::ofstream(home / "config" / "defaults.json") << "{\"privateStatus\": true}\n";
    }
    {
      Child c;
      spawn(c, {program()}, {{"ORVANE_HOME", dir}});
      // The page in front has loaded: the privacy page on a fresh home, else the page
      // without a device.
      if (!waitFor([&] { return count(logOf(home), "设置语言成功") >= 1; }, 30)) {
        state.SkipWithError("the home window's pages never loaded");
        break;
      }
      std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
      const Figures f = measure(c.pid);
      report(std::string("orvane, ") + (consented ? "terms accepted" : "fresh home (privacy page shown)"), f);
      state.counters["rss_mb"] = f.rss / 1024.0;
      if (closeHome) {
        // The home window is the only window shown at start: the window manager's
        // close (Alt+F4 in openbox) asks it to close, as a user would.
        const std::string cmd = "for w in $(xdotool search --all --pid " + std::to_string(c.pid) +
                                " --onlyvisible . 2>/dev/null); do xdotool windowactivate --sync $w key alt+F4; done";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("xdotool could not close the home window");
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
        const Figures after = measure(c.pid);
        report("orvane, terms accepted, home window closed", after);
        state.counters["closed_rss_mb"] = after.rss / 1024.0;
      }
    }
  }
}

void BM_ProgramFreshHome(benchmark::State& state) { ours(state, false, false); }
void BM_ProgramConsented(benchmark::State& state) { ours(state, true, true); }

BENCHMARK(BM_BareWebKitWindow)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BareWebKitWindowScripted)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramFreshHome)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramConsented)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--floor") return runFloor(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--scripted-floor") return runFloor(argv[2], true);
  gSelf = fs::canonical("/proc/self/exe").string();
  if (!getenv("DISPLAY")) {
    std::fprintf(stderr, "DISPLAY names no X server: nothing measured\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& l : gLines) std::printf("%s\n", l.c_str());
  benchmark::Shutdown();
  return 0;
}

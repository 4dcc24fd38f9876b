#include "tests/scenario/scenario_rig.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/json.h"
#include "platform/runloop.h"
#include "platform/ui/image.h"
#include "tests/support/fakedictation/fake_dictation_server.h"
#include "tests/support/mockbluez/mock_bluez.h"
#include "tests/support/mockbluez/private_bus.h"
#include "tests/support/simmouse/simulated_mouse.h"

// Last: Xlib defines None, Bool, Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using platform::json;

namespace scenario {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Windows come and go while the test reads their properties: a window gone in
// between is no error of the test's.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

bool onPath(const std::string& program) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::stringstream s(path);
  std::string dir;
  while (std::getline(s, dir, ':'))
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The HID keyboard usage of a key-stroke frame as an X key.
unsigned long keysymOfUsage(uint8_t usage) {
  if (usage >= 0x04 && usage <= 0x1D) return XK_a + (usage - 0x04);
  switch (usage) {
    case 0x28: return XK_Return;
    case 0x2A: return XK_BackSpace;
    case 0x2B: return XK_Tab;
    case 0x2C: return XK_space;
    default: return NoSymbol;
  }
}

}  // namespace

Rig::Rig() = default;

Rig::~Rig() {
  // Everything this rig started, by its process id: the program first, then its peers.
  program_.stop();
  witnessProcess_.stop();
  mouseOnBus_.reset();
  bluez_.reset();
  mouse_.reset();
  dictation_.reset();
  if (systemBus_) systemBus_->stop();
  if (sessionBus_) sessionBus_->stop();
  if (display_) XCloseDisplay(dpy(display_));
  std::error_code ec;
  if (!dir_.empty() && !std::getenv("ORVANE_TEST_KEEP_HOME")) fs::remove_all(dir_, ec);
}

bool Rig::start(const Options& options, std::string* why) {
  auto lacks = [&](const std::string& what) {
    machineLacks_ = true;
    *why = what;
    return false;
  };
  const fs::path program = fs::path(ORVANE_SCENARIO_PREFIX) / "bin" / "orvane";
  if (::access(program.c_str(), X_OK) != 0)
    return lacks("the program is not installed at " + program.string() + " (the scenario.install test does it)");
  if (!onPath("/usr/bin/python3") && ::access("/usr/bin/python3", X_OK) != 0) return lacks("no /usr/bin/python3");
  const auto& x = xsession::session();
  if (!x.ok) return lacks(x.why);

  char tmpl[] = "/tmp/orvane-scenario-XXXXXX";
  if (!::mkdtemp(tmpl)) return lacks("mkdtemp failed");
  dir_ = tmpl;
  for (const char* sub : {"home", "orvane/config", "runtime"}) fs::create_directories(dir_ + "/" + sub);
  ::chmod((dir_ + "/runtime").c_str(), 0700);

  sessionBus_ = std::make_unique<mockbluez::PrivateBus>();
  systemBus_ = std::make_unique<mockbluez::PrivateBus>();
  std::string error;
  if (!sessionBus_->start(&error) || !systemBus_->start(&error)) return lacks("dbus-daemon: " + error);

  // The environment of every process started from here: the program, its second
  // start and the witness.
  ::setenv("HOME", (dir_ + "/home").c_str(), 1);
  ::setenv("ORVANE_HOME", (dir_ + "/orvane").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_->address().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("LANGUAGE", "en", 1);
  for (const char* v : {"ORVANE_RESOURCES", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PULSE_SERVER"}) ::unsetenv(v);

  display_ = XOpenDisplay(x.display.c_str());
  if (!display_) return lacks("cannot open " + x.display);
  XSetErrorHandler(ignoreXErrors);

  // The mouse on BlueZ: a Bluetooth LE model of the shipped descriptions (model 5,
  // whose AI key opens the app).
  bluez_ = std::make_unique<mockbluez::MockBlueZ>(systemBus_->address());
  if (!bluez_->start()) {
    *why = "the mock BlueZ cannot take org.bluez";
    return false;
  }
  auto profile = simmouse::Profile::bleFff0();
  profile.name = "Orvane Voice Mouse BT";
  profile.model = 5;
  mouse_ = std::make_unique<simmouse::SimulatedMouse>(profile);
  mouse_->onKeystroke = [this](uint8_t modifier, uint8_t usage) { typeKeystroke(modifier, usage); };
  mouseOnBus_ = std::make_unique<mockbluez::MockBlueZMouse>(*bluez_, *mouse_, true);

  dictation_ = std::make_unique<fakedictation::FakeDictationServer>(
      fakedictation::FakeDictationServer::Options{.tls = true});
  const auto& o = dictation_->options();
  json settings = {{"voice", {{"engineType", 1}}}, {"tls", {{"caFile", dictation_->certificateFile().string()}}}};
  if (options.dictation)
    settings["dictation"] = {
        {"host", dictation_->host()}, {"appId", o.appId}, {"apiKey", o.apiKey}, {"apiSecret", o.apiSecret}};
  std::ofstream(dir_ + "/orvane/config/orvane.json") << settings.dump(2);
  ::chmod((dir_ + "/orvane/config/orvane.json").c_str(), 0600);
  // A user who agreed to the privacy terms of this version.
  json defaults = {{"AppVersion", ORVANE_SCENARIO_VERSION},
                   {"privateStatus", true},
                   {"outModeIndexKey", options.outputMode},
                   {"transOpenIndexKey", options.wordTranslation}};
  std::ofstream(dir_ + "/orvane/config/defaults.json") << defaults.dump(2);

  if (!startProgram(why)) return false;

  // The other application, started after the program: it is the active window.
  witnessProcess_ = xsession::Child({"/usr/bin/python3", ORVANE_WITNESS}, true, true);
  if (!witnessProcess_.started()) return lacks("the witness does not start");
  if (!waitFor(
          [&] {
            const std::string& out = witnessProcess_.output();
            auto at = out.find("window ");
            if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
            witness_ = std::stoul(out.substr(at + 7));
            return true;
          },
          20)) {
    if (witnessProcess_.exited()) return lacks("the witness exits (python3-gi and gir1.2-gtk-3.0 missing?)");
    *why = "the witness window does not appear";
    return false;
  }
  if (!waitFor([&] { return activeWindow() == witness_; }, 10)) {
    *why = "the witness does not become the active window";
    return false;
  }
  witnessCommand("focus first");
  if (!waitForFocus("first", 10)) {
    *why = "the witness's first entry does not take the focus";
    return false;
  }
  return true;
}

bool Rig::startProgram(std::string* why) {
  const std::string program = std::string(ORVANE_SCENARIO_PREFIX) + "/bin/orvane";
  program_ = xsession::Child({program}, false, false);
  programPid_ = program_.pid();
  if (!program_.started()) {
    *why = "the installed program does not start";
    return false;
  }
  if (!waitFor([&] { return homeWindow() != 0 || program_.exited(); }, 30) || program_.exited()) {
    *why = "the home window does not appear; the log:\n" + programLog();
    return false;
  }
  // The mouse is taken up: Orvane subscribed to its notifications and asked it for
  // its information.
  const std::string address = mouseOnBus_->address();
  if (!waitFor([&] { return bluez_->isSubscribed(address, "FFF1") && mouseCommands("info") > 0; }, 30)) {
    *why = "the program does not take up the mouse on BlueZ; the log:\n" + programLog();
    return false;
  }
  return true;
}

pid_t Rig::programPid() const { return programPid_; }

xsession::Child Rig::startProgramAgain() {
  return xsession::Child({std::string(ORVANE_SCENARIO_PREFIX) + "/bin/orvane"}, false, false);
}

std::string Rig::programLog() const {
  std::string all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_ + "/orvane/Documents/Log", ec)) all += slurp(e.path());
  return all;
}

XWindow Rig::homeWindow() {
  XWindow best = 0;
  long area = 0;
  for (XWindow w : windowList("_NET_CLIENT_LIST")) {
    bool ours = false;
    for (const auto& [v, r] : viewableWindowsOf(programPid_))
      if (v == w && long(r.width) * r.height > area) {
        ours = true;
        area = long(r.width) * r.height;
      }
    if (ours) best = w;
  }
  return best;
}

void Rig::witnessCommand(const std::string& line) { witnessProcess_.write(line + "\n"); }

std::string Rig::entryText(const std::string& entry) {
  const std::string& out = witnessProcess_.output();
  const std::string prefix = entry + ":";
  std::string text;
  std::stringstream s(out);
  std::string line;
  while (std::getline(s, line))
    if (line.rfind(prefix, 0) == 0) text = line.substr(prefix.size());
  return text;
}

bool Rig::waitForEntry(const std::string& entry, const std::string& text, double seconds) {
  return waitFor([&] { return entryText(entry) == text; }, seconds);
}

bool Rig::waitForFocus(const std::string& entry, double seconds) {
  return waitFor([&] { return witnessProcess_.output().find("focus " + entry + "\n") != std::string::npos; }, seconds);
}

void Rig::voiceInput(const std::string& text) {
  fakedictation::ConnectionScript script;
  script.replies = {{3, fakedictation::FakeDictationServer::result(text, "apd", false)}};
  dictation_->pushScript(script);
  const size_t connections = dictation_->connectionCount();
  mouse_->sendKeyCode(0x21);  // voice key held
  // The program opens its connection to the service at the key press.
  waitFor([&] { return dictation_->connectionCount() > connections; }, 10);
  mouse_->speak(simmouse::tone(440, 1.5));
  // Until the last speech packet left (the mouse paces them on this run loop).
  waitFor([] { return platform::RunLoop::main().pendingTimers() == 0; }, 10);
  mouse_->sendKeyCode(0x22);  // released
  waitFor([] { return platform::RunLoop::main().pendingTimers() == 0; }, 2);
}

void Rig::pressAndRelease(uint8_t downCode) {
  mouse_->sendKeyCode(downCode);
  waitFor([] { return platform::RunLoop::main().pendingTimers() == 0; }, 2);
}

size_t Rig::mouseCommands(const std::string& name) const {
  const auto names = mouse_->commandNames();
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

size_t Rig::dictationConnections() const { return dictation_->connectionCount(); }

// The mouse types what the frame says: its modifier byte held around the key.
void Rig::typeKeystroke(uint8_t modifier, uint8_t usage) {
  static const std::pair<uint8_t, unsigned long> kModifiers[] = {
      {0x01, XK_Control_L}, {0x02, XK_Shift_L}, {0x04, XK_Alt_L}, {0x08, XK_Super_L},
      {0x10, XK_Control_R}, {0x20, XK_Shift_R}, {0x40, XK_Alt_R}, {0x80, XK_Super_R}};
  const unsigned long keysym = keysymOfUsage(usage);
  if (keysym == NoSymbol) return;
  for (const auto& [bit, sym] : kModifiers)
    if (modifier & bit) key(sym, true);
  key(keysym, true);
  key(keysym, false);
  for (const auto& [bit, sym] : kModifiers)
    if (modifier & bit) key(sym, false);
}

std::vector<unsigned long> Rig::windowList(const char* property) {
  Display* d = dpy(display_);
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), 0, 4096, False, XA_WINDOW, &type,
                         &format, &n, &after, &data) == Success &&
      data && format == 32) {
    auto* w = reinterpret_cast<unsigned long*>(data);
    out.assign(w, w + n);
  }
  if (data) XFree(data);
  return out;
}

std::vector<XWindow> Rig::stacking() { return windowList("_NET_CLIENT_LIST_STACKING"); }

XWindow Rig::activeWindow() {
  auto w = windowList("_NET_ACTIVE_WINDOW");
  return w.empty() ? 0 : w.front();
}

std::vector<std::pair<XWindow, XRect>> Rig::viewableWindowsOf(pid_t pid) {
  Display* d = dpy(display_);
  Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  std::vector<std::pair<XWindow, XRect>> out;
  auto check = [&](::Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    bool match = XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                     Success &&
                 data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data) XFree(data);
    if (match && isViewable(w)) out.emplace_back(w, geometry(w));
  };
  // Managed windows sit in the window manager's frames one level down.
  ::Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    check(children[i]);
    ::Window r2, p2, *inner = nullptr;
    unsigned int m = 0;
    if (XQueryTree(d, children[i], &r2, &p2, &inner, &m)) {
      for (unsigned int j = 0; j < m; ++j) check(inner[j]);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return out;
}

XRect Rig::geometry(XWindow w) {
  Display* d = dpy(display_);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return {};
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

bool Rig::isViewable(XWindow w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy(display_), w, &a) && a.map_state == IsViewable;
}

void Rig::closeWindow(XWindow w) {
  Display* d = dpy(display_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // a pager or other tool, like a taskbar's close
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d, False);
}

void Rig::pointerTo(int x, int y) {
  XTestFakeMotionEvent(dpy(display_), -1, x, y, CurrentTime);
  XSync(dpy(display_), False);
}

void Rig::button(int b, bool down) {
  XTestFakeButtonEvent(dpy(display_), static_cast<unsigned>(b), down ? True : False, CurrentTime);
  XSync(dpy(display_), False);
}

void Rig::key(unsigned long keysym, bool down) {
  XTestFakeKeyEvent(dpy(display_), XKeysymToKeycode(dpy(display_), keysym), down ? True : False, CurrentTime);
  XSync(dpy(display_), False);
}

void Rig::tap(unsigned long keysym, unsigned long modifier) {
  if (modifier) key(modifier, true);
  key(keysym, true);
  key(keysym, false);
  if (modifier) key(modifier, false);
}

platform::ui::Bitmap Rig::screenshot(const std::string& name, XRect r) {
  Display* d = dpy(display_);
  if (r.width <= 0 || r.height <= 0) r = {0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0)};
  platform::ui::Bitmap b;
  XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.width),
                            static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
  if (!image) return b;
  b = platform::ui::Bitmap(r.width, r.height);
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      uint8_t* px = &b.data[static_cast<size_t>(y) * b.bytesPerRow + static_cast<size_t>(x) * 4];
      px[0] = static_cast<uint8_t>((p >> 16) & 0xFF);
      px[1] = static_cast<uint8_t>((p >> 8) & 0xFF);
      px[2] = static_cast<uint8_t>(p & 0xFF);
      px[3] = 0xFF;
    }
  XDestroyImage(image);
  auto png = platform::ui::encodePNG(b);
  std::ofstream(xsession::screenshotFolder() + "/scenario-" + name + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return b;
}

bool Rig::waitFor(const std::function<bool()>& pred, double seconds) {
  return platform::RunLoop::main().runUntil(pred, seconds);
}

double dominantShare(const platform::ui::Bitmap& b, int tolerance) {
  if (b.pixelsWide <= 0 || b.pixelsHigh <= 0) return 1.0;
  std::map<uint32_t, size_t> counts;
  auto at = [&](int x, int y) { return &b.data[static_cast<size_t>(y) * b.bytesPerRow + static_cast<size_t>(x) * 4]; };
  for (int y = 0; y < b.pixelsHigh; ++y)
    for (int x = 0; x < b.pixelsWide; ++x) {
      const uint8_t* p = at(x, y);
      ++counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]];
    }
  uint32_t top = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& c) { return a.second < c.second; })
                     ->first;
  size_t near = 0;
  for (int y = 0; y < b.pixelsHigh; ++y)
    for (int x = 0; x < b.pixelsWide; ++x) {
      const uint8_t* p = at(x, y);
      if (std::abs(int(p[0]) - int((top >> 16) & 0xFF)) <= tolerance &&
          std::abs(int(p[1]) - int((top >> 8) & 0xFF)) <= tolerance && std::abs(int(p[2]) - int(top & 0xFF)) <= tolerance)
        ++near;
    }
  return double(near) / (double(b.pixelsWide) * b.pixelsHigh);
}

double changedShare(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b, int tolerance) {
  if (a.data.size() != b.data.size() || a.data.empty()) return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i + 3 < a.data.size(); i += 4)
    for (size_t c = 0; c < 3; ++c)
      if (std::abs(int(a.data[i + c]) - int(b.data[i + c])) > tolerance) {
        ++changed;
        break;
      }
  return double(changed) / double(a.data.size() / 4);
}

double darkShare(const platform::ui::Bitmap& b, int level) {
  if (b.pixelsWide <= 0 || b.pixelsHigh <= 0) return 1.0;
  size_t dark = 0;
  for (int y = 0; y < b.pixelsHigh; ++y)
    for (int x = 0; x < b.pixelsWide; ++x) {
      const uint8_t* p = &b.data[static_cast<size_t>(y) * b.bytesPerRow + static_cast<size_t>(x) * 4];
      if (p[0] < level && p[1] < level && p[2] < level) ++dark;
    }
  return double(dark) / (double(b.pixelsWide) * b.pixelsHigh);
}

}  // namespace scenario

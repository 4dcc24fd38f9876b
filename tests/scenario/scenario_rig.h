// The installed program as a user meets it: a private X session (Xvfb and openbox),
// a private session bus and a private system bus, the simulated mouse on the mock
// BlueZ, the fake dictation service over wss, another application (the witness, a
// GTK window with two entries) and the installed `orvane` itself, each started here
// and stopped by its process id. The mouse types the key-stroke frames it is sent
// through XTest, as a real mouse's keyboard report would.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "tests/desktop/x_session.h"

namespace fakedictation {
class FakeDictationServer;
}
namespace mockbluez {
class PrivateBus;
class MockBlueZ;
class MockBlueZMouse;
}  // namespace mockbluez
namespace simmouse {
class SimulatedMouse;
}

namespace scenario {

using XWindow = unsigned long;

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

struct Options {
  int outputMode = 0;             // 0: the mouse types the paste; 1: Orvane posts it
  bool wordTranslation = false;   // the selection monitor is on
  bool dictation = true;          // the settings file names the dictation service
};

class Rig {
 public:
  Rig();
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Starts every peer and the program; false with the reason when this machine
  // cannot run them (a missing tool), a failure of ours otherwise.
  bool start(const Options& options, std::string* why);
  // The reason start() failed is the machine's, not the program's.
  bool machineLacks() const { return machineLacks_; }

  // ---- the program
  pid_t programPid() const;
  bool programExited() { return program_.exited(); }
  // Another start of the installed program with the same environment.
  xsession::Child startProgramAgain();
  // The program's log so far (its log file).
  std::string programLog() const;
  // The home window: the program's largest managed window.
  XWindow homeWindow();

  // ---- the witness
  XWindow witnessWindow() const { return witness_; }
  void witnessCommand(const std::string& line);
  // The entry's text as the witness last printed it.
  std::string entryText(const std::string& entry);
  bool waitForEntry(const std::string& entry, const std::string& text, double seconds);
  bool waitForFocus(const std::string& entry, double seconds);

  // ---- the mouse
  // Holds the voice key, speaks, releases it; the service answers `text`.
  void voiceInput(const std::string& text);
  void pressAndRelease(uint8_t downCode);
  size_t mouseCommands(const std::string& name) const;
  size_t dictationConnections() const;

  // ---- the X server
  std::vector<XWindow> stacking();  // _NET_CLIENT_LIST_STACKING, bottom first
  XWindow activeWindow();           // _NET_ACTIVE_WINDOW
  // Viewable top-level windows of a process (managed or not), with root geometry.
  std::vector<std::pair<XWindow, XRect>> viewableWindowsOf(pid_t pid);
  XRect geometry(XWindow w);
  bool isViewable(XWindow w);
  // The window manager's close button (_NET_CLOSE_WINDOW).
  void closeWindow(XWindow w);
  void pointerTo(int x, int y);
  void button(int b, bool down);
  void key(unsigned long keysym, bool down);
  void tap(unsigned long keysym, unsigned long modifier = 0);
  // The root window's pixels in `r` (all of it when empty), kept as
  // screenshots/scenario-<name>.png under the build folder.
  platform::ui::Bitmap screenshot(const std::string& name, XRect r = {});

  // Runs the test's run loop (the mock BlueZ, the mouse) until pred() or the time is up.
  bool waitFor(const std::function<bool()>& pred, double seconds);

 private:
  bool startProgram(std::string* why);
  std::vector<unsigned long> windowList(const char* property);
  void typeKeystroke(uint8_t modifier, uint8_t usage);

  std::string dir_;
  bool machineLacks_ = false;
  void* display_ = nullptr;  // Display*
  std::unique_ptr<mockbluez::PrivateBus> sessionBus_, systemBus_;
  std::unique_ptr<mockbluez::MockBlueZ> bluez_;
  std::unique_ptr<simmouse::SimulatedMouse> mouse_;
  std::unique_ptr<mockbluez::MockBlueZMouse> mouseOnBus_;
  std::unique_ptr<fakedictation::FakeDictationServer> dictation_;
  xsession::Child witnessProcess_;
  XWindow witness_ = 0;
  xsession::Child program_;
  pid_t programPid_ = -1;
};

// Share of pixels within `tolerance` of the bitmap's most frequent colour.
double dominantShare(const platform::ui::Bitmap& b, int tolerance = 24);
// Share of pixels that differ by more than `tolerance` in a channel (same sizes).
double changedShare(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b, int tolerance = 24);
// Share of pixels darker than `level` in every channel.
double darkShare(const platform::ui::Bitmap& b, int level = 24);

}  // namespace scenario

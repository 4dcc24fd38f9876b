// Posted key events through XTest: the original platform's virtual key codes mapped
// to X key symbols on the current layout, Command posted as Control, modifiers
// pressed around their key. Control+Command+Q (lock screen) runs the desktop's lock
// command, Command+Tab (window switch) becomes the window manager's Alt+Tab.
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>
#include <unordered_map>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/ui/event.h"
#include "platform/ui/screen.h"
#include "platform/ui/workspace.h"

namespace platform::desktop::detail {

namespace {

struct KeyName {
  uint16_t mac;
  KeySym sym;
};
// Virtual key codes of the ANSI layout and the function keys.
const KeyName kKeys[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x},
    {8, XK_c}, {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y},
    {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal},
    {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o},
    {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
    {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash},
    {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}, {50, XK_grave}, {51, XK_BackSpace},
    {53, XK_Escape}, {55, XK_Control_L}, {56, XK_Shift_L}, {57, XK_Caps_Lock}, {58, XK_Alt_L},
    {59, XK_Control_L}, {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Control_R}, {76, XK_KP_Enter},
    {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11},
    {109, XK_F10}, {111, XK_F12}, {114, XK_Help}, {115, XK_Home}, {116, XK_Page_Up}, {117, XK_Delete},
    {118, XK_F4}, {119, XK_End}, {120, XK_F2}, {121, XK_Page_Down}, {122, XK_F1}, {123, XK_Left},
    {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

constexpr uint16_t kTab = 48, kCommandKey = 55, kQ = 12;

std::mutex gMutex;   // guards the connection and the switch state
Display* gConn = nullptr;  // our own connection: events may be posted from any thread
bool gSwitchHeld = false;  // Alt held for a window switch until Command goes up

void fake(KeySym sym, bool down) {
  KeyCode code = XKeysymToKeycode(gConn, sym);
  if (!code) {
    WL_LOG("key symbol 0x%lx has no key on this layout", static_cast<unsigned long>(sym));
    return;
  }
  XTestFakeKeyEvent(gConn, code, down ? True : False, CurrentTime);
}

std::vector<KeySym> modifiersOf(uint64_t flags) {
  using namespace ui::ModifierFlag;
  std::vector<KeySym> m;
  if (flags & (command | control)) m.push_back(XK_Control_L);  // Command is Control here
  if (flags & shift) m.push_back(XK_Shift_L);
  if (flags & option) m.push_back(XK_Alt_L);
  return m;
}

void post(const ui::PostedKeyEvent& e) {
  using namespace ui::ModifierFlag;
  if (e.virtualKey == kQ && (e.flags & command) && (e.flags & control)) {
    if (e.keyDown) ui::Workspace::shared().launchApplication("loginctl", {"lock-session"});
    return;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gConn) return;
  if (e.virtualKey == kTab && (e.flags & command)) {
    if (e.keyDown && !gSwitchHeld) {
      fake(XK_Alt_L, true);
      gSwitchHeld = true;
    }
    fake(XK_Tab, e.keyDown);
    XFlush(gConn);
    return;
  }
  if (e.virtualKey == kCommandKey && !e.keyDown && gSwitchHeld) {
    fake(XK_Alt_L, false);
    gSwitchHeld = false;
    XFlush(gConn);
    return;
  }
  KeySym sym = keysymForMacKey(e.virtualKey);
  if (sym == NoSymbol || sym == XK_Help) {
    WL_LOG("key %u is not posted on this desktop", e.virtualKey);
    return;
  }
  auto mods = modifiersOf(e.flags);
  if (e.keyDown) {
    for (KeySym m : mods) fake(m, true);
    fake(sym, true);
  }
  if (!e.keyDown) {
    fake(sym, false);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) fake(*it, false);
  }
  XSync(gConn, False);
}

}  // namespace

unsigned long keysymForMacKey(uint16_t macKey) {
  for (const auto& k : kKeys)
    if (k.mac == macKey) return k.sym;
  return NoSymbol;
}

std::optional<uint16_t> macKeyForKeysym(unsigned long keysym) {
  KeySym lower = keysym, upper = keysym;
  XConvertCase(keysym, &lower, &upper);
  if (keysym == XK_ISO_Left_Tab) lower = XK_Tab;
  for (const auto& k : kKeys)
    if (k.sym == lower && k.mac != 55) return k.mac;  // Control is 59, not Command
  return std::nullopt;
}

void installKeys(ui::BackendParts& parts) {
  std::lock_guard<std::mutex> lock(gMutex);
  int ev, err, major = 2, minor = 2;
  gConn = XOpenDisplay(DisplayString(xdisplay()));
  if (!gConn || !XTestQueryExtension(gConn, &ev, &err, &major, &minor)) {
    WL_LOG("XTest is not available: posted keys stay in the model");
    if (gConn) XCloseDisplay(gConn);
    gConn = nullptr;
    return;
  }
  parts.keyEventSink = post;
}

void uninstallKeys() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gSwitchHeld && gConn) fake(XK_Alt_L, false);
  gSwitchHeld = false;
  if (gConn) XCloseDisplay(gConn);
  gConn = nullptr;
}

}  // namespace platform::desktop::detail

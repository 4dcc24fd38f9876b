#include "tests/desktop/desktop_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/desktop/desktop.h"
#include "platform/runloop.h"
#include "tests/support/test_env.h"

namespace desktoptest {

using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::ScreenCapture;
using platform::ui::View;
using UiWindow = platform::ui::Window;

std::ostream& operator<<(std::ostream& os, const XRect& r) {
  return os << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

void Desktop::SetUp() {
  const auto& s = xsession::session();
  if (!s.ok) GTEST_SKIP() << "no X server could be started: " << s.why;
  testenv::resetPlatform();
  platform::ui::resetForTesting();
  char arg0[] = "desktop_tests";
  char* argv[] = {arg0, nullptr};
  ASSERT_TRUE(platform::desktop::installBackend(1, argv));
  x = XOpenDisplay(s.display.c_str());
  ASSERT_NE(x, nullptr);
}

void Desktop::TearDown() {
  clients.clear();
  if (xsession::session().ok) platform::desktop::uninstallForTesting();
  if (x) XCloseDisplay(x);
  x = nullptr;
}

bool Desktop::pump(const std::function<bool()>& pred, double seconds) {
  return platform::desktop::runUntil(pred, seconds);
}

void Desktop::pumpFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  pump([&] { return std::chrono::steady_clock::now() >= until; }, seconds + 1);
}

xsession::Child& Desktop::start(std::vector<std::string> argv, bool pipeStdin, bool pipeStdout) {
  clients.push_back(std::make_unique<xsession::Child>(argv, pipeStdin, pipeStdout));
  return *clients.back();
}

std::string Desktop::readSelection(const std::string& selection) {
  auto& c = start({"xclip", "-o", "-selection", selection});
  // We may be the owner: keep serving the request while xclip waits.
  if (!pump([&] { return c.exited(); }, 10)) return "<xclip did not finish>";
  return c.output();
}

xsession::Child& Desktop::ownSelection(const std::string& selection, const std::string& text) {
  auto& c = start({"xclip", "-i", "-quiet", "-selection", selection}, true, false);
  c.write(text);
  c.closeStdin();
  return c;
}

XRect Desktop::serverGeometry(const UiWindow& w) {
  unsigned long xid = platform::desktop::xWindowOf(&w);
  if (!xid) return {};
  ::Window root, child;
  int gx, gy, rx, ry;
  unsigned width, height, border, depth;
  if (!XGetGeometry(x, xid, &root, &gx, &gy, &width, &height, &border, &depth)) return {};
  XTranslateCoordinates(x, xid, root, 0, 0, &rx, &ry, &child);
  return {rx, ry, static_cast<int>(width), static_cast<int>(height)};
}

XRect Desktop::settledGeometry(const UiWindow& w) {
  XRect last{};
  auto since = std::chrono::steady_clock::now();
  pump([&] {
    XRect now = serverGeometry(w);
    if (!(now == last)) {
      last = now;
      since = std::chrono::steady_clock::now();
    }
    return now.width > 0 && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(150);
  }, 5);
  return last;
}

bool Desktop::isViewable(const UiWindow& w) {
  XWindowAttributes a{};
  const unsigned long xid = platform::desktop::xWindowOf(&w);
  return xid && XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
}

bool Desktop::hasFocus(const UiWindow& w) {
  ::Window focus;
  int revert;
  XGetInputFocus(x, &focus, &revert);
  return focus != 0 && focus == platform::desktop::xWindowOf(&w);
}

XRect Desktop::expectedGeometry(const UiWindow& w) {
  // The frame (no window manager decorates our windows), from lower-left model points
  // on the 1920 x 1080 primary screen to root pixels.
  Rect c = w.frame();
  return {static_cast<int>(c.x()), static_cast<int>(1080 - c.maxY()), static_cast<int>(c.width()),
          static_cast<int>(c.height())};
}

XRect Desktop::rootRectOf(const View& v) {
  Rect inWindow = v.convertRectTo(v.bounds(), nullptr);
  UiWindow* w = v.window();
  Rect onScreen = w ? w->convertRectToScreen(inWindow) : inWindow;
  return {static_cast<int>(onScreen.x()), static_cast<int>(1080 - onScreen.maxY()),
          static_cast<int>(onScreen.width()), static_cast<int>(onScreen.height())};
}

Bitmap Desktop::screenshot(const XRect& r, const std::string& name) {
  auto image = ScreenCapture::shared().capture(
      {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width), static_cast<double>(r.height)});
  if (!image) return {};
  auto png = encodePNG(image->bitmap);
  std::ofstream(xsession::screenshotFolder() + "/" + name + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return image->bitmap;
}

void Desktop::pointerTo(int px, int py) {
  XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
  XSync(x, False);
}

void Desktop::button(int b, bool down) {
  XTestFakeButtonEvent(x, static_cast<unsigned>(b), down ? True : False, CurrentTime);
  XSync(x, False);
}

void Desktop::key(unsigned long keysym, bool down) {
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, keysym), down ? True : False, CurrentTime);
  XSync(x, False);
}

void Desktop::tap(unsigned long keysym, unsigned long modifier) {
  if (modifier) key(modifier, true);
  key(keysym, true);
  key(keysym, false);
  if (modifier) key(modifier, false);
}

Rgb rgbAt(const Bitmap& b, int px, int py) {
  Color c = b.pixel(px, py);
  return {static_cast<int>(c.red * 255 + 0.5), static_cast<int>(c.green * 255 + 0.5),
          static_cast<int>(c.blue * 255 + 0.5)};
}

int countNear(const Bitmap& b, Rgb colour, int tolerance) {
  int n = 0;
  for (int py = 0; py < b.pixelsHigh; ++py)
    for (int px = 0; px < b.pixelsWide; ++px) {
      Rgb p = rgbAt(b, px, py);
      if (std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
          std::abs(p.b - colour.b) <= tolerance)
        ++n;
    }
  return n;
}

}  // namespace desktoptest

// The rig of the desktop tests: a fresh model with the desktop backend installed on
// the private X session, the test's own X connection (XTest input, geometry read
// back from the server) and the real X clients it starts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "tests/desktop/x_session.h"

struct _XDisplay;

namespace desktoptest {

// A rectangle in root-window pixels (top left, y down).
struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XRect&) const = default;
};
std::ostream& operator<<(std::ostream& os, const XRect& r);

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs GLib and the main queue until pred() holds (wall-clock bound).
  bool pump(const std::function<bool()>& pred, double seconds = 10);
  void pumpFor(double seconds);

  xsession::Child& start(std::vector<std::string> argv, bool pipeStdin = false, bool pipeStdout = true);
  // The text another client reads from a selection ("clipboard" or "primary").
  std::string readSelection(const std::string& selection);
  // Another client takes a selection with the text, until it is stopped.
  xsession::Child& ownSelection(const std::string& selection, const std::string& text);

  // Where the X server has the model window, and where the model says it must be.
  XRect serverGeometry(const platform::ui::Window& w);
  static XRect expectedGeometry(const platform::ui::Window& w);
  // The server geometry once the window manager has stopped moving the window.
  XRect settledGeometry(const platform::ui::Window& w);
  // Whether the mirror of the window has the keyboard focus.
  bool hasFocus(const platform::ui::Window& w);
  // The window's mirror is mapped and all its ancestors are.
  bool isViewable(const platform::ui::Window& w);
  static XRect rootRectOf(const platform::ui::View& v);
  // The pixels of a root rectangle, saved as a PNG under the build folder.
  platform::ui::Bitmap screenshot(const XRect& r, const std::string& name);

  // XTest input from the test's own connection, as a user's hands.
  void pointerTo(int x, int y);
  void button(int b, bool down);
  void key(unsigned long keysym, bool down);
  void tap(unsigned long keysym, unsigned long modifier = 0);

  _XDisplay* x = nullptr;
  std::vector<std::unique_ptr<xsession::Child>> clients;
};

// Pixels of a bitmap, as 0..255 channels.
struct Rgb {
  int r, g, b;
};
Rgb rgbAt(const platform::ui::Bitmap& b, int x, int y);
// How many pixels of the bitmap are within `tolerance` of the colour.
int countNear(const platform::ui::Bitmap& b, Rgb colour, int tolerance = 40);

}  // namespace desktoptest

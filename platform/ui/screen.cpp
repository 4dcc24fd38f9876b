#include "platform/ui/screen.h"

#include <mutex>

#include "platform/ui/backend.h"

namespace platform::ui {

namespace {
std::mutex gMutex;
std::vector<Screen> defaultScreens() { return {Screen{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0}}; }
std::vector<Screen>& screenList() {
  static auto* s = new std::vector<Screen>(defaultScreens());
  return *s;
}
Point gMouse{720, 450};
uint64_t gFlags = 0;
uint32_t gButtons = 0;
}  // namespace

std::vector<Screen> Screen::screens() {
  std::lock_guard<std::mutex> lock(gMutex);
  return screenList();
}
Screen Screen::mainScreen() {
  std::lock_guard<std::mutex> lock(gMutex);
  return screenList().empty() ? Screen{} : screenList().front();
}
std::optional<Screen> Screen::containing(Point p) {
  std::lock_guard<std::mutex> lock(gMutex);
  for (const auto& s : screenList())
    if (s.frame.contains(p)) return s;
  return std::nullopt;
}
void Screen::setScreens(std::vector<Screen> screens) {
  std::lock_guard<std::mutex> lock(gMutex);
  screenList() = std::move(screens);
}
void Screen::resetForTesting() { setScreensForTesting(defaultScreens()); }

Point Input::mouseLocation() {
  const auto parts = installedBackend();
  if (parts->mouseLocationProvider)
    if (auto p = parts->mouseLocationProvider()) return *p;
  std::lock_guard<std::mutex> lock(gMutex);
  return gMouse;
}

void Input::setMouseLocation(Point p) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMouse = p;
}
uint64_t Input::modifierFlags() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gFlags;
}
void Input::setModifierFlags(uint64_t flags) {
  std::lock_guard<std::mutex> lock(gMutex);
  gFlags = flags;
}
uint32_t Input::pressedMouseButtons() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gButtons;
}
void Input::setPressedMouseButtons(uint32_t buttons) {
  std::lock_guard<std::mutex> lock(gMutex);
  gButtons = buttons;
}
void Input::resetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gMouse = {720, 450};
  gFlags = 0;
  gButtons = 0;
}

}  // namespace platform::ui

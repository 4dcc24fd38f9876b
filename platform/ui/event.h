// Events of the UI model: the event record, the event hub with its monitors, and
// key-event posting.
//
// EventHub::dispatch plays one event of the system. A mouse event goes to the
// front-most of our visible windows under its location, a key event to our key
// window while our application is active, or to the window it names (the window
// system gave that window the keyboard: a panel the user clicked into, which
// becomes key without activating the application); such an event passes our local monitors
// (which may change or swallow it) and is then delivered to its window
// (Window::sendEvent). Every other event belongs to another application and is
// seen only by the global monitors, as a copy that cannot be changed.
// KeyEventPoster records each synthetic key event (key, down or up, flags, tap) in
// order; nothing reaches a real keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {

class Window;

enum class EventType : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  mouseEntered = 8,
  mouseExited = 9,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
};

namespace EventMask {
constexpr uint64_t of(EventType t) { return uint64_t{1} << static_cast<int>(t); }
constexpr uint64_t leftMouseDown = of(EventType::leftMouseDown);
constexpr uint64_t leftMouseUp = of(EventType::leftMouseUp);
constexpr uint64_t rightMouseDown = of(EventType::rightMouseDown);
constexpr uint64_t rightMouseUp = of(EventType::rightMouseUp);
constexpr uint64_t mouseMoved = of(EventType::mouseMoved);
constexpr uint64_t leftMouseDragged = of(EventType::leftMouseDragged);
constexpr uint64_t keyDown = of(EventType::keyDown);
constexpr uint64_t keyUp = of(EventType::keyUp);
constexpr uint64_t flagsChanged = of(EventType::flagsChanged);
constexpr uint64_t scrollWheel = of(EventType::scrollWheel);
constexpr uint64_t any = ~uint64_t{0};
}  // namespace EventMask

struct Event {
  EventType type = EventType::mouseMoved;
  Point location;          // screen coordinates
  Point locationInWindow;  // set on delivery to a window
  uint64_t modifierFlags = 0;
  uint16_t keyCode = 0;
  std::string characters;
  std::string charactersIgnoringModifiers;
  bool isARepeat = false;
  int clickCount = 1;
  double deltaX = 0, deltaY = 0;
  double timestamp = 0;
  std::weak_ptr<Window> window;

  bool isMouse() const;
  bool isKey() const;
  static Event mouse(EventType type, Point screenLocation, uint64_t flags = 0, int clickCount = 1);
  static Event key(EventType type, uint16_t keyCode, std::string characters = "", uint64_t flags = 0);
};

class EventHub {
 public:
  using MonitorId = uint64_t;
  using GlobalHandler = std::function<void(const Event&)>;
  // Returns the event to go on with (possibly changed), or nothing to swallow it.
  using LocalHandler = std::function<std::optional<Event>(const Event&)>;

  static EventHub& shared();

  MonitorId addGlobalMonitor(uint64_t mask, GlobalHandler handler);
  MonitorId addLocalMonitor(uint64_t mask, LocalHandler handler);
  void removeMonitor(MonitorId id);
  size_t monitorCount() const { return monitors_.size(); }

  // Plays a system event (see above). Returns the window it was delivered to.
  std::shared_ptr<Window> dispatch(Event event);
  // Plays an event that went to another application, whichever application the
  // model has active: only the global monitors see it.
  void dispatchToOtherApplication(const Event& event);

  void resetForTesting();

 private:
  struct Monitor {
    MonitorId id;
    uint64_t mask;
    bool local;
    GlobalHandler global;
    LocalHandler localHandler;
  };
  std::vector<Monitor> monitors_;
  MonitorId nextId_ = 1;
};

// Where a synthetic event is posted (the original platform's event taps).
enum class EventTap { hid = 0, session = 1, annotatedSession = 2 };

struct PostedKeyEvent {
  uint16_t virtualKey = 0;
  bool keyDown = true;
  uint64_t flags = 0;
  EventTap tap = EventTap::hid;
  bool operator==(const PostedKeyEvent&) const = default;
};

struct KeyEventPoster {
  // Safe from any thread. The backend's `keyEventSink` gets each event after it is
  // recorded, on the posting thread.
  static void post(const PostedKeyEvent& event);
  static std::vector<PostedKeyEvent> posted();
  static void resetForTesting();
};

}  // namespace platform::ui

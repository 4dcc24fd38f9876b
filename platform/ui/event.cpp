#include "platform/ui/event.h"

#include <algorithm>
#include <mutex>

#include "platform/runloop.h"
#include "platform/ui/backend.h"
#include "platform/ui/window.h"
#include "platform/ui/workspace.h"

namespace platform::ui {

bool Event::isMouse() const {
  switch (type) {
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
      return false;
    default:
      return true;
  }
}
bool Event::isKey() const { return type == EventType::keyDown || type == EventType::keyUp; }

Event Event::mouse(EventType type, Point screenLocation, uint64_t flags, int clickCount) {
  Event e;
  e.type = type;
  e.location = screenLocation;
  e.modifierFlags = flags;
  e.clickCount = clickCount;
  e.timestamp = Clock::now();
  return e;
}

Event Event::key(EventType type, uint16_t keyCode, std::string characters, uint64_t flags) {
  Event e;
  e.type = type;
  e.keyCode = keyCode;
  e.charactersIgnoringModifiers = characters;
  e.characters = std::move(characters);
  e.modifierFlags = flags;
  e.location = Input::mouseLocation();
  e.timestamp = Clock::now();
  return e;
}

EventHub& EventHub::shared() {
  static auto* h = new EventHub();
  return *h;
}

EventHub::MonitorId EventHub::addGlobalMonitor(uint64_t mask, GlobalHandler handler) {
  MonitorId id = nextId_++;
  monitors_.push_back({id, mask, false, std::move(handler), {}});
  return id;
}

EventHub::MonitorId EventHub::addLocalMonitor(uint64_t mask, LocalHandler handler) {
  MonitorId id = nextId_++;
  monitors_.push_back({id, mask, true, {}, std::move(handler)});
  return id;
}

void EventHub::removeMonitor(MonitorId id) {
  monitors_.erase(std::remove_if(monitors_.begin(), monitors_.end(), [id](const Monitor& m) { return m.id == id; }),
                  monitors_.end());
}

std::shared_ptr<Window> EventHub::dispatch(Event event) {
  if (event.isMouse()) Input::setMouseLocation(event.location);
  Input::setModifierFlags(event.modifierFlags);
  std::shared_ptr<Window> target;
  bool toUs;
  if (event.isMouse()) {
    target = WindowServer::shared().windowAt(event.location);
    toUs = target != nullptr;
  } else if (auto named = event.window.lock(); named && named->isVisible()) {
    target = named;
    toUs = true;
  } else {
    toUs = Application::shared().isActive();
    Window* key = toUs ? WindowServer::shared().keyWindow() : nullptr;
    if (key) target = key->weak_from_this().lock();
  }
  if (!toUs) {
    dispatchToOtherApplication(event);
    return nullptr;
  }
  // Handlers may add or remove monitors: walk a copy.
  auto monitors = monitors_;
  const uint64_t bit = EventMask::of(event.type);
  for (auto& m : monitors) {
    if (!m.local || !(m.mask & bit) || !m.localHandler) continue;
    auto next = m.localHandler(event);
    if (!next) return nullptr;
    event = *next;
  }
  if (target) target->sendEvent(event);
  return target;
}

void EventHub::dispatchToOtherApplication(const Event& event) {
  if (event.isMouse()) Input::setMouseLocation(event.location);
  Input::setModifierFlags(event.modifierFlags);
  // Handlers may add or remove monitors: walk a copy.
  auto monitors = monitors_;
  const uint64_t bit = EventMask::of(event.type);
  for (auto& m : monitors)
    if (!m.local && (m.mask & bit) && m.global) m.global(event);
}

void EventHub::resetForTesting() {
  monitors_.clear();
  nextId_ = 1;
}

namespace {
std::mutex gPostedMutex;
std::vector<PostedKeyEvent> gPosted;
}  // namespace

void KeyEventPoster::post(const PostedKeyEvent& event) {
  {
    std::lock_guard<std::mutex> lock(gPostedMutex);
    gPosted.push_back(event);
  }
  const auto parts = installedBackend();
  if (parts->keyEventSink) parts->keyEventSink(event);
}

std::vector<PostedKeyEvent> KeyEventPoster::posted() {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  return gPosted;
}

void KeyEventPoster::resetForTesting() {
  std::lock_guard<std::mutex> lock(gPostedMutex);
  gPosted.clear();
}

}  // namespace platform::ui

#include "platform/ui/backend.h"

#include <mutex>
#include <utility>

namespace platform::ui {

namespace {
std::mutex gMutex;
// Never destroyed: web views and the pasteboard may ask for it during exit.
std::shared_ptr<const BackendParts>& installed() {
  static auto* parts = new std::shared_ptr<const BackendParts>(std::make_shared<const BackendParts>());
  return *parts;
}
}  // namespace

void installBackend(BackendParts parts) {
  auto next = std::make_shared<const BackendParts>(std::move(parts));
  // Released once the lock is let go: a part's destructor may ask for the parts.
  std::shared_ptr<const BackendParts> previous;
  std::lock_guard<std::mutex> lock(gMutex);
  previous = std::exchange(installed(), std::move(next));
}

void removeBackend() { installBackend({}); }

std::shared_ptr<const BackendParts> installedBackend() {
  std::lock_guard<std::mutex> lock(gMutex);
  return installed();
}

}  // namespace platform::ui

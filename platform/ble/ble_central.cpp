#include "platform/ble/ble_central.h"

#include <cctype>
#include <mutex>

#include "platform/ble/bluez_ble.h"

namespace platform {

std::string bleUuidText(std::string_view uuid) {
  std::string up;
  for (char c : uuid) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::string base = "-0000-1000-8000-00805F9B34FB";
  if (up.size() == 36 && up.compare(8, std::string::npos, base) == 0 && up.compare(0, 4, "0000") == 0) {
    return up.substr(4, 4);
  }
  return up;
}

namespace {
std::mutex factoryMutex;
BleCentral::Factory& factory() {
  static BleCentral::Factory* f = new BleCentral::Factory();
  return *f;
}
}  // namespace

std::unique_ptr<BleCentral> BleCentral::create(BleCentralDelegate* delegate, std::string* unavailable) {
  Factory f;
  {
    std::lock_guard lock(factoryMutex);
    f = factory();
  }
  if (f) return f(delegate);
  return BlueZCentral::open(delegate, {}, unavailable);
}

void BleCentral::setFactory(Factory f) {
  std::lock_guard lock(factoryMutex);
  factory() = std::move(f);
}

}  // namespace platform

#include "platform/ui/appearance.h"

#include <atomic>

#include "platform/notification_center.h"

namespace platform::ui {

namespace {
std::atomic<AppearanceName> gCurrent{AppearanceName::aqua};
}

AppearanceName Appearance::current() { return gCurrent.load(); }

void Appearance::setCurrent(AppearanceName name) {
  if (gCurrent.exchange(name) == name) return;
  NotificationCenter::distributedCenter().post(kChangedNotification, json{{"appearance", nameOf(name)}});
}

std::string Appearance::nameOf(AppearanceName name) {
  return name == AppearanceName::darkAqua ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua";
}

void Appearance::resetForTesting() { gCurrent = AppearanceName::aqua; }

}  // namespace platform::ui

#include "translate/TranslateFeatures.h"

#include "foundation/WLAuthorizeManager.h"
#include "platform/ui/screen.h"
#include "translate/ScreenRegionSelector.h"

namespace {
constexpr uint16_t kKeyQ = 12;
constexpr uint16_t kKeyEscape = 53;
}  // namespace

void TranslateFeatures::showScreenRegionSelector() {
  if (!WLAuthorizeManager::checkSystemPermission(4)) WLAuthorizeManager::openAuthWebView();
  ScreenRegionSelector::sharedScreenRegionSelector().show();
}

bool TranslateFeatures::handleKeyEvent(const platform::ui::Event& e) {
  if (e.type != platform::ui::EventType::keyDown || e.isARepeat) return false;
  const uint64_t mods = e.modifierFlags & platform::ui::ModifierFlag::deviceIndependentMask &
                        ~platform::ui::ModifierFlag::capsLock & ~platform::ui::ModifierFlag::numericPad;
  if (e.keyCode == kKeyQ && mods == platform::ui::ModifierFlag::control) {
    showScreenRegionSelector();
    return true;
  }
  if (e.keyCode == kKeyEscape) {
    ScreenRegionSelector::sharedScreenRegionSelector().hiden();
    return true;
  }
  return false;
}

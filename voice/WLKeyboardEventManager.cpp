#include "voice/WLKeyboardEventManager.h"

#include "device/UsbManager.h"
#include "device/WLHidHelper.h"
#include "foundation/WLAuthorizeManager.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"

using platform::ui::EventTap;
using platform::ui::KeyEventPoster;

namespace {
void checkAccessibility() {
  if (!WLAuthorizeManager::checkSystemPermission(3)) WLAuthorizeManager::openAuthWebView();
}
}  // namespace

WLKeyboardEventManager& WLKeyboardEventManager::sharedWLKeyboardEventManager() {
  static WLKeyboardEventManager* manager = new WLKeyboardEventManager();
  return *manager;
}

void WLKeyboardEventManager::postKeyboardEvent(uint16_t virtualKey, bool keyDown) {
  checkAccessibility();
  WL_LOG("模拟单击键盘事件");
  KeyEventPoster::post({virtualKey, keyDown, 0, EventTap::hid});
}

void WLKeyboardEventManager::postKeyboardEvent(uint16_t virtualKey, uint64_t combination, bool keyDown) {
  checkAccessibility();
  KeyEventPoster::post({virtualKey, keyDown, combination, EventTap::hid});
}

void WLKeyboardEventManager::pressKey(uint16_t virtualKey, uint64_t combination) {
  if (combination == 0) {
    postKeyboardEvent(virtualKey, true);
    postKeyboardEvent(virtualKey, false);
  } else {
    postKeyboardEvent(virtualKey, combination, true);
    postKeyboardEvent(virtualKey, combination, false);
  }
}

void WLKeyboardEventManager::simulateCombinationKeyEvent() {
  WL_LOG("shift + alt + z + x");
  KeyEventPoster::post({kKeyZ, true, kShiftOption, EventTap::hid});
  KeyEventPoster::post({kKeyX, true, kShiftOption, EventTap::hid});
  platform::MainQueue::postAfter(0.001, [] {
    KeyEventPoster::post({kKeyZ, false, kShiftOption, EventTap::hid});
    KeyEventPoster::post({kKeyX, false, kShiftOption, EventTap::hid});
  });
}

void WLKeyboardEventManager::copyAndPasteResult(const std::string& text) {
  auto& pasteboard = platform::ui::Pasteboard::general();
  pasteboard.clearContents();
  if (!pasteboard.setString(text)) {
    WL_LOG("复制到粘贴板失败！");
    return;
  }
  WL_LOG("复制到粘贴板成功");
  UsbManager::sharedUsbManager().hidRequestWriteCmd(WLHidHelper::kPasteModifier);
}

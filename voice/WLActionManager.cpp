#include "voice/WLActionManager.h"

#include "config/LanguageManger.h"
#include "config/PPHTTPRequest.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "device/WLHidHelper.h"
#include "platform/notification_center.h"
#include "platform/runloop.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/workspace.h"
#include "voice/SearchCmdManager.h"
#include "voice/WLKeyboardEventManager.h"
#include "config/PPReplyReader.h"
#include "platform/json.h"
#include "platform/log.h"

void WLActionManager::requestTranslateText(const std::string& text, const std::string& fromLanguage,
                                           const std::string& toLanguage,
                                           std::function<void(const std::string&)> success,
                                           std::function<void(const platform::Error&)> failure) {
  if (text.empty()) {
    WL_LOG("文本翻译text不能为空");
    return;
  }
  WL_LOG("语言code == %s", toLanguage.c_str());
  PPHTTPRequest::httpGoogleTranslateRequestWithQ(
      text, fromLanguage, toLanguage,
      [success, failure](const platform::json& reply) {
        const auto translated = PPReplyReader::relayTranslatedText(reply);
        const bool found = translated.has_value();
        const std::string result = translated.value_or("");
        if (!found) {
          WL_LOG("文本翻译失败: 回复中没有译文");
          if (failure) failure(platform::Error{"WLActionManager", 1, "the reply holds no translation"});
          return;
        }
        WL_LOG("文本翻译结果 %zu 字", result.size());
        if (success) success(result);
      },
      [failure](const platform::Error& error) {
        WL_LOG("文本翻译失败 %s", error.message.c_str());
        if (failure) failure(error);
      });
}

namespace {
using Keys = WLKeyboardEventManager;
Keys& keys() { return WLKeyboardEventManager::sharedWLKeyboardEventManager(); }
}  // namespace

void WLActionManager::copyAndPasteResult(const std::string& text, bool isBlueTooth, bool isEnter) {
  if (text.empty()) {
    WL_LOG("内容为空");
    return;
  }
  auto& pasteboard = platform::ui::Pasteboard::general();
  pasteboard.clearContents();
  WL_LOG("复制的字符串：%zu 字节", text.size());
  if (!pasteboard.setString(text)) {
    WL_LOG("复制到粘贴板失败！");
    return;
  }
  if (LanguageManger::sharedLanguageManger().outMode() == 1) {
    WL_LOG("系统粘贴指令");
    keys().pressKey(Keys::kKeyV, Keys::kCommand);
  } else if (isBlueTooth) {
    WL_LOG("蓝牙粘贴指令");
    BluetoothService::sharedManager().sendData(WLHidHelper::sharedManager().sendControlV());
  } else {
    WL_LOG("usb粘贴指令");
    UsbManager::sharedUsbManager().hidRequestWriteCmd(WLHidHelper::kPasteModifier);
  }
  if (isEnter) platform::MainQueue::postAfter(0.5, [] { keys().pressKey(Keys::kKeyReturn); });
}

void WLActionManager::requestMatchingCmd(const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  SearchCmdManager::sharedSearchCmdManager().requestMatchingCmd(*text);
}

void WLActionManager::sendEnterWithKeyBoard() { keys().pressKey(Keys::kKeyReturn); }
void WLActionManager::sendDelWithKeyBoard() { keys().pressKey(Keys::kKeyDelete); }
void WLActionManager::sendLockScreeenKeyBoard() { keys().pressKey(Keys::kKeyQ, Keys::kControlCommand); }
void WLActionManager::sendWindowTabWithKeyBoard() { simulateCommandTab(); }

void WLActionManager::simulateCommandTab() {
  using platform::ui::KeyEventPoster;
  KeyEventPoster::post({Keys::kKeyTab, true, Keys::kCommand, platform::ui::EventTap::hid});
  KeyEventPoster::post({Keys::kKeyTab, false, Keys::kCommand, platform::ui::EventTap::hid});
  KeyEventPoster::post({Keys::kKeyCommand, false, Keys::kNonCoalesced, platform::ui::EventTap::hid});
}

void WLActionManager::sendDelWithModeIsBlueTooth(bool isBlueTooth) {
  if (isBlueTooth) BluetoothService::sharedManager().sendData(WLHidHelper::sharedManager().sendDel());
  else UsbManager::sharedUsbManager().sendDelClick();
}

void WLActionManager::sendEnterWithModeIsBlueTooth(bool isBlueTooth) {
  if (isBlueTooth) BluetoothService::sharedManager().sendData(WLHidHelper::sharedManager().sendEnter());
  else UsbManager::sharedUsbManager().sendEnterClick();
}

void WLActionManager::changeDpi() {
  platform::NotificationCenter::defaultCenter().post("HadMKeyDpiChangeNotification", platform::json());
}

void WLActionManager::searchButtonShortClickAction() {
  const std::string url = WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->productURL();
  if (url.empty()) {
    WL_LOG("打开App主页");
    return;
  }
  WL_LOG("打开网址：%s", url.c_str());
  platform::ui::Workspace::shared().openURL(url);
}

namespace {
// The copy shortcut and a read of the pasteboard 1 s later. With `restore` the
// user's clipboard is put back afterwards.
void copySelection(std::function<void(const std::optional<std::string>&)> callback, bool restore) {
  auto& pasteboard = platform::ui::Pasteboard::general();
  platform::ui::PasteboardItems saved;
  if (restore)
    for (const auto& type : pasteboard.types())
      if (auto data = pasteboard.data(type)) saved[type] = *data;
  pasteboard.clearContents();
  keys().pressKey(Keys::kKeyC, Keys::kCommand);
  platform::MainQueue::postAfter(1.0, [callback, restore, saved] {
    auto& pb = platform::ui::Pasteboard::general();
    const auto text = pb.string();
    if (restore) {
      pb.clearContents();
      for (const auto& [type, data] : saved) pb.setData(data, type);
    }
    if (callback) callback(text);
  });
}
}  // namespace

void Selection::getText(std::function<void(const std::optional<std::string>&)> callback) {
  // Where the desktop has a selection of its own, read it and leave the clipboard alone.
  if (auto reader = platform::ui::SelectedText::reader()) {
    reader([callback](std::optional<std::string> text) {
      if (text && !text->empty()) {
        if (callback) callback(text);
        return;
      }
      copySelection(callback, true);
    });
    return;
  }
  copySelection(callback, false);
}

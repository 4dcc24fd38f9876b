// The native end of the local pages' script bridge: every request a page posts on
// "CefViewQuery" is routed here by its path and answered with one reply text,
//   {"message":"获取成功","code":0,"data":<the handler's result as JSON text>,"request":<as received>}.
// There are no error replies: a request no row matches, or whose handler fails, is
// answered with "data" "". Query values arrive exactly as the page wrote them (no
// percent-decoding anywhere), so pages keep "=", "&" and "?" out of raw values.
//
// Two requests are asynchronous (isAsynchronous): the file choice ("operation/openDialog",
// and "device/setDeviceSetting?fileLocation=undefined...") and the keyword deletion
// ("voiceSearch/deleteKeyWord"); they are answered once the user has answered the panel
// or sheet, and never when the user cancels. Everything runs on the main thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/runloop.h"
#include "platform/ui/event.h"

class ApplicationManager {
 public:
  using Params = std::map<std::string, std::string>;
  // (success flag, reply text)
  using CallBack = std::function<void(bool success, const std::string& reply)>;
  // A handler's result: absent leaves the result so far; text is used unchanged;
  // anything else goes into "data" as its JSON text.
  using Result = std::optional<platform::json>;

  static ApplicationManager& sharedApplicationManager();
  ApplicationManager(const ApplicationManager&) = delete;
  ApplicationManager& operator=(const ApplicationManager&) = delete;

  // The synchronous router: the reply text.
  std::string getCustomPortContentWith(const std::string& request);
  // The asynchronous router: the callback runs later on the main thread, once, or never.
  void getCustomPortContentWith(const std::string& request, CallBack callBack);
  static bool isAsynchronous(const std::string& request);

  static Params getParamsWithUrlString(const std::string& request);
  // The reply text for a request and its result.
  static std::string reply(const std::string& request, const Result& result);

  // --- The path table, tested in this order ---------------------------------
  enum class Match { whole, path, pathWithQuery };
  struct Route {
    const char* text;
    Match match;
    Result (ApplicationManager::*handler)(const std::string& request);
  };
  static const std::vector<Route>& routes();
  static bool matches(const Route& route, const std::string& request);

  // --- Settings and keyword handlers ------------------------------------------
  Result getDeviceSetting(const std::string& request);
  platform::json getDeviceCnfig();
  void saveLocalConfig(const Params& params);
  Result getHardwareSetting(const std::string& request);
  Result getOutputMode(const std::string& request);
  Result getAppSetting(const std::string& request);
  Result setAppSettings(const std::string& request);
  void clearnCachAlet();
  void getLanguageConfig();
  Result getKeyWords(const std::string& request);
  Result addCustomKeyWord(const std::string& request);
  Result editCustomKeyWord(const std::string& request);
  void deleteCustomKeyWord(const std::string& request, std::function<void(bool)> refreshCllBack);
  Result getAiPageList(const std::string& request);
  Result setAiPageList(const std::string& request);

  // --- Information handlers -------------------------------------------------------
  Result getDpiConfig(const std::string& request);
  Result getLanguageDicList(const std::string& request);
  Result getTransFromLanguageDicList(const std::string& request);
  Result getSearchEngineList(const std::string& request);
  Result getMkeySearchEngineList(const std::string& request);
  Result getProductInfo(const std::string& request);
  Result getProductInfoV2(const std::string& request);
  Result openSystmSetting(const std::string& request);
  Result checkDeviceStatus(const std::string& request);
  Result getOneKeyDetect(const std::string& request);
  void checkTimeInterval();
  Result exportLogs(const std::string& request);
  Result checkUpdate(const std::string& request);
  Result getSerialNum(const std::string& request);
  Result getQrCode(const std::string& request);
  Result settingSystemAuthority(const std::string& request);
  Result openSystemAuthority(const std::string& request);
  Result getImageList(const std::string& request);
  Result getImage(const std::string& request);
  Result openFilePath(const std::string& request);
  Result sendEmail(const std::string& request);
  Result getPrivateEnableStatus(const std::string& request);
  Result setPrivateEnableStatus(const std::string& request);
  Result postRefreshView(const std::string& request);
  Result postUpgradeFirmware(const std::string& request);
  Result emptyText(const std::string& request);
  Result emptyArray(const std::string& request);
  Result deviceToken(const std::string& request);

  // What the router needs of start-up, set by the application delegate. Unset
  // hooks are logged and skipped.
  struct Hooks {
    // Registers or unregisters the login item by the stored switch (unset: the
    // platform's login items directly).
    std::function<void()> setttingBootUpAction;
    // Marks the relaunch and terminates the application.
    std::function<void()> relaunch;
    // The store version check; the completion may run later.
    std::function<void(std::function<void()> completion)> checkAppVersion;
  };
  Hooks hooks;

  // How long the cache clearing waits for the website data removal before it
  // relaunches anyway.
  static constexpr double kCacheClearTimeout = 5.0;
  // The preference key of a keyword's file target (the voice commands read it).
  static std::string bookmarkKey(const std::string& content);

  // Truth and integer values of parameter text.
  static bool truthValue(const std::string& text);
  static int64_t integerValue(const std::string& text);

  // --- Operations no page reaches ---------------------------------------------
  // A global monitor of left-button presses and drags; 0.5 s after the last drag
  // it shows the selection translation. A second call replaces the monitor.
  void beginGlobalEventMonitor();
  void showTranslateWindow();
  static constexpr double kSelectionDelay = 0.5;
  // The installed applications as the keyword pages list them, on the main queue.
  void getinstalledAppList(std::function<void(const platform::json&)> callback);

  void resetForTesting();

 private:
  ApplicationManager();
  std::string nextKeywordId();
  void endGlobalEventMonitor();

  std::optional<platform::ui::EventHub::MonitorId> selectionMonitor_;
  platform::Token pendingSelection_;

  // Addresses the user chose in the open panel and no keyword has taken yet.
  std::set<std::string> chosenFiles_;
  std::string lastKeywordSecond_;
  int keywordSerial_ = 0;
};

// The store version check the settings page starts ("operation/checkUpdate").
// Linux has no application store: the lookup address ("store.lookupAddress"), the
// product's identifier ("store.appId") and the product page host
// ("store.pageAddress") are settings; without the lookup address the check says
// there is no update source. The lookup is asynchronous with a short time-out and
// never blocks the main thread; versions compare part by part as numbers; the
// product page opens only over https.
#pragma once

#include <functional>
#include <string>

#include "platform/json.h"

class CheckVersionHelper {
 public:
  static constexpr double kTimeout = 10;

  static CheckVersionHelper& sharedInstance();
  // The completion is never called (its one caller passes one that does nothing).
  static void checkAppVersion(std::function<void()> completion = nullptr);
  // What the lookup answered: the alert when the store has a newer version, else
  // the toast "当前已是最新版本".
  static void handleLookupReply(const platform::json& reply);
  static void showAlert();

  // Told when the store has a newer version; `openProductPage` opens the product
  // page. The application delegate sets it to present its update alert; unset, the
  // verdict is only logged.
  using NewerVersionHandler = std::function<void(std::function<void()> openProductPage)>;
  static void setNewerVersionHandler(NewerVersionHandler handler);

  void resetForTesting() { newerVersion_ = nullptr; }

 private:
  CheckVersionHelper() = default;
  NewerVersionHandler newerVersion_;
};

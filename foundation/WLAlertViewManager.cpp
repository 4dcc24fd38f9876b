#include "foundation/WLAlertViewManager.h"

#include "foundation/WLShellHooks.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"

using namespace platform::ui;

namespace {
void show(std::string title, std::string msg, std::string first, std::string second,
          WLAlertViewManager::Completion completion) {
  platform::MainQueue::post([title = std::move(title), msg = std::move(msg), first = std::move(first),
                             second = std::move(second), completion = std::move(completion)] {
    auto alert = Alert::make();
    alert->messageText = title;
    alert->alertStyle = AlertStyle::informational;
    alert->addButtonWithTitle(first);
    if (!second.empty()) alert->addButtonWithTitle(second);
    alert->informativeText = msg;
    auto home = WLShellHooks::shared().homeWindowOrNull();
    if (!home) WL_LOG("no home window: the alert stands on its own");
    alert->beginSheetModalForWindow(home.get(), [completion](int64_t response) {
      if (completion) completion(response);
    });
  });
}
}  // namespace

void WLAlertViewManager::showDoubleBtnAlertViewWithTitle(const std::string& title, const std::string& msg,
                                                         const std::string& leftBtnTitle,
                                                         const std::string& rightBtnTitle,
                                                         Completion completionHandler) {
  show(title, msg, rightBtnTitle, leftBtnTitle, std::move(completionHandler));
}

void WLAlertViewManager::showSingleBtnAlertViewWithTitle(const std::string& title, const std::string& msg,
                                                         const std::string& btnTitle, Completion completionHandler) {
  show(title, msg, btnTitle, "", std::move(completionHandler));
}

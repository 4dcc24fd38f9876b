// Short informational alerts with one or two buttons, shown as a sheet on the home
// window. Callable from any thread: the alert is built and shown on the main queue
// a moment later, and the completion gets 1000 for the first (rightmost, default)
// button and 1001 for the second. Without a home window the alert stands on its
// own. Texts are shown as given (callers localise them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct WLAlertViewManager {
  using Completion = std::function<void(int64_t response)>;
  // The right button is the first; the left one is shown only when its title is not empty.
  static void showDoubleBtnAlertViewWithTitle(const std::string& title, const std::string& msg,
                                              const std::string& leftBtnTitle, const std::string& rightBtnTitle,
                                              Completion completionHandler);
  static void showSingleBtnAlertViewWithTitle(const std::string& title, const std::string& msg,
                                              const std::string& btnTitle, Completion completionHandler);
};

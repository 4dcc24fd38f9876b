// What the foundation needs of the application shell, set by the shell at start-up
// (foundation never includes shell): the home window (the parent of alert sheets),
// the file addresses of the local pages, and new secondary web windows. Unset
// hooks answer nothing; their callers log and carry on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/window.h"

// A secondary web window as the shell makes it (AppOtherSettingWindow).
class WLSecondaryWebWindow {
 public:
  virtual ~WLSecondaryWebWindow() = default;
  virtual std::shared_ptr<platform::ui::Window> window() = 0;
  virtual void showWindow(const void* sender) = 0;
  // Centres the window and loads the address.
  virtual void setUrl(const std::string& fileAddress) = 0;
};

struct WLShellHooks {
  // The window of AppDelegate::homeWc, null while there is none.
  std::function<std::shared_ptr<platform::ui::Window>()> homeWindow;
  // LocalHtmlManager::deviceUrl.
  std::function<std::string(uint64_t page)> deviceUrl;
  // A new secondary web window.
  std::function<std::shared_ptr<WLSecondaryWebWindow>()> makeOtherSettingWindow;

  static WLShellHooks& shared();
  std::shared_ptr<platform::ui::Window> homeWindowOrNull() const { return homeWindow ? homeWindow() : nullptr; }
  static void resetForTesting() { shared() = WLShellHooks{}; }
};

// Appearance of the UI model: light or dark. A change posts
// "AppleInterfaceThemeChangedNotification" on the distributed notification centre
// (as the system does) with the userInfo {"appearance": name}; setting the same
// appearance again posts nothing.
#pragma once

#include <string>

namespace platform::ui {

enum class AppearanceName { aqua, darkAqua };

struct Appearance {
  static constexpr const char* kChangedNotification = "AppleInterfaceThemeChangedNotification";
  static AppearanceName current();
  static bool isDark() { return current() == AppearanceName::darkAqua; }
  static void setCurrent(AppearanceName name);
  static std::string nameOf(AppearanceName name);  // "NSAppearanceNameAqua" / "NSAppearanceNameDarkAqua"
  static void resetForTesting();
};

}  // namespace platform::ui

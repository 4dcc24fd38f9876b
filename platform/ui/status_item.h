// The status-bar item of the UI model: an image, a tool tip, a highlight flag, a
// click action and an optional menu, kept in the system status bar.
//
// A click with a menu attached opens the menu (recorded, the action does not run);
// without a menu it runs the action. A tray backend mirrors an item by observing
// its changes; with none, the model alone holds what would be shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/menu.h"

namespace platform::ui {

class StatusItem {
 public:
  static constexpr double kVariableLength = -1;
  static constexpr double kSquareLength = -2;

  double length() const { return length_; }

  std::shared_ptr<Image> image;
  std::string toolTip;
  bool highlighted = false;
  std::function<void()> action;
  std::shared_ptr<Menu> menu;

  // A user's click on the item: opens the menu when there is one, else runs the action.
  void click();
  // Times the menu was opened by a click.
  int menuOpenings() const { return menuOpenings_; }
  bool isVisible() const { return visible_; }

  // Tells the backend's `statusItemObserver` (a tray) that the item changed; setters
  // are plain fields, so the owner calls this after changing them. Additions and
  // removals tell it too.
  void changed();

 private:
  friend class StatusBar;
  explicit StatusItem(double length) : length_(length) {}
  double length_;
  int menuOpenings_ = 0;
  bool visible_ = true;
};

class StatusBar {
 public:
  static StatusBar& system();
  std::shared_ptr<StatusItem> statusItemWithLength(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }

  void resetForTesting();

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace platform::ui

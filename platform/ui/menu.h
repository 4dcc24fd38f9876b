// Menus of the UI model: ordered items with title, key equivalent, state, enabled
// flag, tag, submenu and an action callback. A pop-up is recorded (menu, location,
// view); a desktop backend (the presenter) also tracks it and runs the chosen item's
// action on the main queue. Tests of the model pick an item with
// performActionForItemAtIndex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/ui/controls.h"

namespace platform::ui {

class Menu;

class MenuItem {
 public:
  MenuItem() = default;
  MenuItem(std::string title, std::function<void(MenuItem&)> action = {}, std::string keyEquivalent = "")
      : title(std::move(title)), keyEquivalent(std::move(keyEquivalent)), action(std::move(action)) {}
  static std::shared_ptr<MenuItem> separatorItem();

  std::string title;
  std::string keyEquivalent;
  uint64_t keyEquivalentModifierMask = 1u << 20;  // command
  std::function<void(MenuItem&)> action;
  ControlState state = ControlState::off;
  bool enabled = true;
  bool hidden = false;
  bool isSeparator = false;
  int64_t tag = 0;
  json representedObject;
  std::shared_ptr<Image> image;
  std::shared_ptr<Menu> submenu;
  Menu* menu() const { return menu_; }

 private:
  friend class Menu;
  Menu* menu_ = nullptr;
};

class Menu {
 public:
  explicit Menu(std::string title = "") : title(std::move(title)) {}
  ~Menu();
  std::string title;

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  void addItem(std::shared_ptr<MenuItem> item);
  void insertItem(std::shared_ptr<MenuItem> item, size_t index);
  void removeItem(const MenuItem* item);
  void removeAllItems();
  MenuItem* itemWithTitle(const std::string& title) const;
  MenuItem* itemWithTag(int64_t tag) const;
  // Runs the item's action when it is enabled and visible; true when it ran.
  bool performActionForItemAtIndex(size_t index);

  struct PopUp {
    std::string positioningItem;  // title, empty when none
    Point location;
    const View* inView = nullptr;
  };
  // Records the pop-up and hands it to the presenter; true as when the menu opened.
  bool popUpMenuPositioningItem(const MenuItem* item, Point location, const View* view);
  const std::optional<PopUp>& lastPopUp() const { return lastPopUp_; }

  // How a backend tracks pop-ups (its `menuPresenter`; without one the pop-up is only
  // recorded). It may outlive the menu's choice: it holds the items it shows.
  using Presenter = std::function<bool(Menu& menu, const PopUp& popUp)>;
  // Whether pop-ups reach a backend (a user sees them).
  static bool hasPresenter();

 private:
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::optional<PopUp> lastPopUp_;
};

}  // namespace platform::ui

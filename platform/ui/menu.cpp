#include "platform/ui/menu.h"

#include <algorithm>

#include "platform/ui/backend.h"

namespace platform::ui {

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>();
  item->isSeparator = true;
  item->enabled = false;
  return item;
}

Menu::~Menu() {
  for (auto& i : items_) i->menu_ = nullptr;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), items_.size()); }

void Menu::insertItem(std::shared_ptr<MenuItem> item, size_t index) {
  if (!item || item->menu_) return;  // an item belongs to one menu
  item->menu_ = this;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
}

void Menu::removeItem(const MenuItem* item) {
  auto it = std::find_if(items_.begin(), items_.end(), [item](const auto& i) { return i.get() == item; });
  if (it == items_.end()) return;
  (*it)->menu_ = nullptr;
  items_.erase(it);
}

void Menu::removeAllItems() {
  for (auto& i : items_) i->menu_ = nullptr;
  items_.clear();
}

MenuItem* Menu::itemWithTitle(const std::string& t) const {
  for (auto& i : items_)
    if (i->title == t) return i.get();
  return nullptr;
}

MenuItem* Menu::itemWithTag(int64_t tag) const {
  for (auto& i : items_)
    if (i->tag == tag) return i.get();
  return nullptr;
}

bool Menu::performActionForItemAtIndex(size_t index) {
  if (index >= items_.size()) return false;
  auto item = items_[index];
  if (!item->enabled || item->hidden || item->isSeparator || !item->action) return false;
  item->action(*item);
  return true;
}

bool Menu::popUpMenuPositioningItem(const MenuItem* item, Point location, const View* view) {
  lastPopUp_ = PopUp{item ? item->title : "", location, view};
  if (const auto parts = installedBackend(); parts->menuPresenter) return parts->menuPresenter(*this, *lastPopUp_);
  return true;
}

bool Menu::hasPresenter() { return static_cast<bool>(installedBackend()->menuPresenter); }

}  // namespace platform::ui

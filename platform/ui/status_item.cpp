#include "platform/ui/status_item.h"

#include <algorithm>

#include "platform/ui/backend.h"

namespace platform::ui {

void StatusItem::click() {
  if (menu) {
    ++menuOpenings_;
    return;
  }
  if (action) action();
}

void StatusItem::changed() {
  if (const auto parts = installedBackend(); parts->statusItemObserver) parts->statusItemObserver(*this);
}

StatusBar& StatusBar::system() {
  static StatusBar* bar = new StatusBar();
  return *bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItemWithLength(double length) {
  auto item = std::shared_ptr<StatusItem>(new StatusItem(length));
  items_.push_back(item);
  item->changed();
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  item->visible_ = false;
  items_.erase(it);
  item->changed();
}

void StatusBar::resetForTesting() {
  items_.clear();
}

}  // namespace platform::ui

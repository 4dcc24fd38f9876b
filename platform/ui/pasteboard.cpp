#include "platform/ui/pasteboard.h"

#include "platform/ui/backend.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
  static auto* p = new Pasteboard();
  return *p;
}

int64_t Pasteboard::clearContents() {
  int64_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
    count = ++changeCount_;
  }
  push();
  return count;
}

bool Pasteboard::setString(const std::string& text, const std::string& type) {
  return setData(std::vector<uint8_t>(text.begin(), text.end()), type);
}

bool Pasteboard::setData(const std::vector<uint8_t>& data, const std::string& type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writesFail_ || type.empty()) return false;
    items_[type] = data;
    ++changeCount_;
  }
  push();
  return true;
}

std::optional<std::string> Pasteboard::string(const std::string& type) const {
  pull();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

std::optional<std::vector<uint8_t>> Pasteboard::data(const std::string& type) const {
  pull();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Pasteboard::types() const {
  pull();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (auto& [t, _] : items_) out.push_back(t);
  return out;
}

int64_t Pasteboard::changeCount() const {
  pull();
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
}

std::shared_ptr<PasteboardBackend> Pasteboard::backend() const { return installedBackend()->pasteboard; }

// The backend is called outside the lock: a desktop read may run the event loop.
void Pasteboard::push() const {
  auto b = backend();
  if (!b) return;
  PasteboardItems items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items = items_;
  }
  b->contentsChanged(items);
}

void Pasteboard::pull() const {
  auto b = backend();
  if (!b) return;
  auto foreign = b->foreignContents();
  if (!foreign) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (*foreign == items_) return;
  auto* self = const_cast<Pasteboard*>(this);
  self->items_ = std::move(*foreign);
  ++self->changeCount_;
}

void Pasteboard::setWritesFailForTesting(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  writesFail_ = fail;
}

void Pasteboard::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  changeCount_ = 0;
  writesFail_ = false;
}

SelectedText::Reader SelectedText::reader() { return installedBackend()->selectedTextReader; }

}  // namespace platform::ui

#include "platform/ui/pasteboard.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
  static auto* p = new Pasteboard();
  return *p;
}

int64_t Pasteboard::clearContents() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  return ++changeCount_;
}

bool Pasteboard::setString(const std::string& text, const std::string& type) {
  return setData(std::vector<uint8_t>(text.begin(), text.end()), type);
}

bool Pasteboard::setData(const std::vector<uint8_t>& data, const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writesFail_ || type.empty()) return false;
  items_[type] = data;
  ++changeCount_;
  return true;
}

std::optional<std::string> Pasteboard::string(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return std::string(it->second.begin(), it->second.end());
}

std::optional<std::vector<uint8_t>> Pasteboard::data(const std::string& type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(type);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Pasteboard::types() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (auto& [t, _] : items_) out.push_back(t);
  return out;
}

int64_t Pasteboard::changeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return changeCount_;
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

}  // namespace platform::ui

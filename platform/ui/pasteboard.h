// The general pasteboard of the UI model: typed items (plain text, file address,
// PNG, HTML), a change count raised by each clear and each write, safe from any
// thread. Tests may make writes fail to model a pasteboard that refuses data.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

namespace PasteboardType {
constexpr const char* string = "public.utf8-plain-text";
constexpr const char* fileURL = "public.file-url";
constexpr const char* png = "public.png";
constexpr const char* html = "public.html";
}  // namespace PasteboardType

class Pasteboard {
 public:
  static Pasteboard& general();

  // Empties the pasteboard; returns the new change count.
  int64_t clearContents();
  bool setString(const std::string& text, const std::string& type = PasteboardType::string);
  bool setData(const std::vector<uint8_t>& data, const std::string& type);
  std::optional<std::string> string(const std::string& type = PasteboardType::string) const;
  std::optional<std::vector<uint8_t>> data(const std::string& type) const;
  std::vector<std::string> types() const;
  int64_t changeCount() const;

  void setWritesFailForTesting(bool fail);
  void resetForTesting();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> items_;
  int64_t changeCount_ = 0;
  bool writesFail_ = false;
};

}  // namespace platform::ui

// The general pasteboard of the UI model: typed items (plain text, file address,
// PNG, HTML), a change count raised by each clear and each write, safe from any
// thread. Tests may make writes fail to model a pasteboard that refuses data.
// A desktop backend (its `pasteboard` part, backend.h) mirrors the contents onto the
// desktop clipboard and brings in what other applications put there before each read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

using PasteboardItems = std::map<std::string, std::vector<uint8_t>>;

class PasteboardBackend {
 public:
  virtual ~PasteboardBackend() = default;
  // Our contents after each clear or write (called outside the pasteboard's lock).
  virtual void contentsChanged(const PasteboardItems& items) = 0;
  // Before a read: what another application put on the desktop clipboard since our
  // last change, absent while our own contents stand.
  virtual std::optional<PasteboardItems> foreignContents() = 0;
};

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
  void pull() const;
  void push() const;
  std::shared_ptr<PasteboardBackend> backend() const;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<uint8_t>> items_;
  int64_t changeCount_ = 0;
  bool writesFail_ = false;
};

// The selected text of the front application without a copy shortcut, where the
// desktop offers it (the X11 PRIMARY selection). Without a reader, the selected-text
// reader falls back to the copy shortcut. The reader (the backend's
// `selectedTextReader`) answers once, on the main queue.
struct SelectedText {
  using Reader = std::function<void(std::function<void(std::optional<std::string>)>)>;
  static Reader reader();
};

}  // namespace platform::ui

// Start at login: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/orvane.desktop,
// default ~/.config/autostart) that starts this program when the user logs in.
// The shared instance writes that file; tests may swap in the model, which only
// records what was asked.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  // The instance the application uses: the autostart file unless a test set another.
  static LoginItems& shared();
  // Replaces the shared instance (nullptr puts the autostart file back).
  static void setSharedForTesting(std::unique_ptr<LoginItems> items);

  // Registers (writes the entry) or unregisters (removes it); false when that failed.
  // The autostart file removes only an entry the program wrote itself.
  virtual bool setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
};

// The real one: an autostart desktop entry naming this program by its absolute path.
class AutostartLoginItems final : public LoginItems {
 public:
  // `program` defaults to the running executable.
  explicit AutostartLoginItems(std::filesystem::path program = {});
  bool setEnabled(bool enabled) override;
  bool isEnabled() const override;

  // $XDG_CONFIG_HOME/autostart/orvane.desktop, read from the environment at each call.
  static std::filesystem::path entryPath();
  // The entry's text for `program` (Exec quoted as desktop entries require), marked
  // "X-Orvane-Written=true".
  static std::string entryText(const std::filesystem::path& program);
  // Whether `text` is an entry this program wrote: the mark, or (written before the
  // mark) an Exec of this program's own path.
  bool isOwnEntry(const std::string& text) const;

 private:
  std::filesystem::path program_;
};

// Keeps the flag in memory and counts the calls; `failNext` makes the next call fail.
class LoginItemsModel final : public LoginItems {
 public:
  bool setEnabled(bool enabled) override;
  bool isEnabled() const override { return enabled_; }

  int calls = 0;
  bool failNext = false;

 private:
  bool enabled_ = false;
};

}  // namespace platform

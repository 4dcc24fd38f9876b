// The run-time state's older part: a client identifier made at each start, older
// switches kept in the user defaults, and an older DPI label and conversion table.
// Nothing reads them at present; the live preferences are LanguageManger's and the
// live DPI presets DpiManger's. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

class OlderRunTimeSettings {
 public:
  static OlderRunTimeSettings& shared();

  // MD5 (32 lower-case digits) of "<prefix>-<new UUID text>".
  static std::string createCUID(const std::string& prefix);
  const std::string& clientID() const { return clientID_; }

  bool bootUpSwitch() const { return bootUpSwitch_; }
  void setBootUpSwitch(bool on);
  bool wordInputSwitch() const { return wordInputSwitch_; }
  void setWordInputSwitch(bool on);
  bool sprtPuncSwitch() const { return sprtPuncSwitch_; }
  void setSprtPuncSwitch(bool on);
  bool MagnifyingSwitch() const { return MagnifyingSwitch_; }
  void setMagnifyingSwitch(bool on);
  const platform::ui::Color& captionWordColor() const { return captionWordColor_; }
  void setCaptionWordColor(const platform::ui::Color& color);
  const platform::ui::Color& digitalLaserColor() const { return digitalLaserColor_; }
  void setDigitalLaserColor(const platform::ui::Color& color);
  double largeNum() const { return largeNum_; }
  void setLargeNum(double value);
  const std::string& NoRemindVersion() const { return NoRemindVersion_; }
  void setNoRemindVersion(const std::string& version);

  // The stored colours read afresh: yellow and red when none is stored.
  platform::ui::Color getCaptionWordColor() const;
  platform::ui::Color getDigitalLaserColor() const;

  // Memory only.
  uint64_t pasteboardCount = 0;
  std::optional<std::string> pasteboardStr;
  std::optional<std::string> netIPAddress;

  // Older DPI labels by sensor type 1 to 7; any other type changes nothing.
  void setMouseDpiArrayWithType(int64_t type);
  std::vector<std::string> getMouseDpiArray() const;
  const std::optional<std::vector<std::string>>& dpiArray() const { return dpiArray_; }
  // Index to register value and back, by the connected record's sensor type.
  int64_t getDpiNumWithIndex(int64_t index) const;
  int64_t getIndexWithDpiNum(int64_t value) const;

  // Reads everything again as a new start would.
  void resetForTesting() { load(); }

 private:
  OlderRunTimeSettings() { load(); }
  void load();

  std::string clientID_;
  bool bootUpSwitch_ = false;
  bool wordInputSwitch_ = false;
  bool sprtPuncSwitch_ = true;
  bool MagnifyingSwitch_ = false;
  platform::ui::Color captionWordColor_;
  platform::ui::Color digitalLaserColor_;
  double largeNum_ = 1.5;
  std::string NoRemindVersion_;
  std::optional<std::vector<std::string>> dpiArray_;
};

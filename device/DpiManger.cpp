#include "device/DpiManger.h"

#include <algorithm>

#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "device/WLHidHelper.h"

namespace {

const std::vector<std::vector<std::string>>& labelLists() {
  static const std::vector<std::vector<std::string>> lists = {
      {"600", "800", "1000", "1200", "1600"},
      {"800dpi", "1200dpi", "1600dpi", "2400dpi"},
      {"600", "800", "1000", "1300", "1600"},
      {"800", "1000", "1200", "1600"},
      {"800", "1000", "1200", "1600"},
      {"800", "1200", "1600", "2400", "3200", "4000"},
      {"600", "800", "1000", "1200", "1600", "1800", "2400"},
      {"1600", "2000", "2400", "3200", "4000"},
      {"800", "1600", "2400", "3000"},
      {"800", "1600", "2400", "3200", "5000"},
      {"1200", "1600", "2000", "2400", "3200"},
      {"1600", "2000", "2400", "3200", "4000"},
  };
  return lists;
}

// Register values by index, for the types that have a table.
const std::vector<int64_t>* registerRow(int64_t type) {
  static const std::vector<int64_t> t2{17, 30, 46, 62}, t6{14, 23, 34, 45, 56, 66}, t7{16, 21, 26, 32, 42, 48, 63},
      t9{35, 70, 104, 127}, t10{21, 42, 63, 84, 131}, t11{32, 42, 53, 63, 84}, t12{16, 20, 24, 32, 40};
  switch (type) {
    case 2: return &t2;
    case 6: return &t6;
    case 7: return &t7;
    case 9: return &t9;
    case 10: return &t10;
    case 11: return &t11;
    case 12: return &t12;
    default: return nullptr;
  }
}

int64_t currentType() { return WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->type(); }

// Index of the first bound the value stays below (or at, for `inclusive`).
int64_t band(int64_t v, std::initializer_list<int64_t> bounds, bool inclusive, int64_t above) {
  int64_t i = 0;
  for (int64_t b : bounds) {
    if (inclusive ? v <= b : v < b) return i;
    ++i;
  }
  return above < 0 ? i : above;
}

}  // namespace

DpiManger& DpiManger::sharedDpiManger() {
  static DpiManger* shared = new DpiManger();
  return *shared;
}

std::shared_ptr<DpiManger> DpiManger::handler() {
  return std::shared_ptr<DpiManger>(&sharedDpiManger(), [](DpiManger*) {});
}

void DpiManger::setMouseDpiArrayWithType(int64_t type) {
  if (type < 1 || type > 12) return;
  dpiArray_ = labelLists()[type - 1];
}

std::vector<std::string> DpiManger::getMouseDpiArray() const { return dpiArray_ ? *dpiArray_ : labelLists()[0]; }

std::optional<int64_t> DpiManger::getIndexWithDpiString(const std::string& label) const {
  auto list = getMouseDpiArray();
  auto it = std::find(list.begin(), list.end(), label);
  if (it == list.end()) return std::nullopt;
  return it - list.begin();
}

int64_t DpiManger::getDpiNumWithIndex(int64_t index) const {
  int64_t type = currentType();
  if (type == 5) return index + 3;
  const auto* row = registerRow(type);
  if (row && index >= 0 && index < static_cast<int64_t>(row->size())) return (*row)[index];
  return index;
}

int64_t DpiManger::getIndexWithDpiNum(int64_t v) const {
  switch (currentType()) {
    case 2: return band(v, {30, 46, 62}, false, -1);
    case 5: return v - 3;
    case 6: return band(v, {20, 30, 40, 50, 60}, false, -1);
    case 7: return band(v, {21, 26, 32, 42, 48, 63}, false, -1);
    case 9: return band(v, {35, 70, 104, 127}, true, 0);
    case 10: return band(v, {21, 42, 63, 84, 131}, true, 0);
    case 11: return band(v, {32, 42, 53, 63, 84}, true, 0);
    case 12: return band(v, {16, 20, 24, 32, 40}, true, 0);
    default: return v;
  }
}

void DpiManger::setDpiNumByIndex(int64_t index) {
  int64_t value = getDpiNumWithIndex(index);
  if (WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->deviceConnectionMode() == 2) {
    BluetoothService::sharedManager().sendData(WLHidHelper::sharedManager().sendSetDpiNum(static_cast<uint64_t>(value)));
  } else {
    UsbManager::sharedUsbManager().hidRequestWriteDpiNum(value);
  }
}

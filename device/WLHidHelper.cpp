#include "device/WLHidHelper.h"

#include "device/DataExt.h"
#include "platform/log.h"

namespace {
std::vector<uint8_t> logged(const char* format, std::vector<uint8_t> frame) {
  WL_LOG(format, ("<" + DataExt::hexText(frame) + ">").c_str());
  return frame;
}
}  // namespace

WLHidHelper& WLHidHelper::sharedManager() {
  static WLHidHelper* shared = new WLHidHelper();
  return *shared;
}

std::vector<uint8_t> WLHidHelper::sendGetBleInfo() { return logged("---- ↑ 发送获取鼠标数据:%s", {0x0A, 0x04, 0xA0, 0x00, 0x00}); }

std::vector<uint8_t> WLHidHelper::sendSetDpiNum(uint64_t dpi) {
  return logged("---- ↑ 发送设置dpi:%s", {0x0A, 0x03, 0x22, static_cast<uint8_t>(dpi)});
}

std::vector<uint8_t> WLHidHelper::sendControlV() { return logged("---- ↑ 发送粘贴指令:%s", {0x0A, 0x04, 0xA1, kPasteModifier, 0x19}); }

std::vector<uint8_t> WLHidHelper::sendEnter() { return {0x0A, 0x05, 0xA1, 0x00, 0x28, 0x03}; }

std::vector<uint8_t> WLHidHelper::sendDel() { return {0x0A, 0x05, 0xA1, 0x00, 0x2A, 0x03}; }

std::vector<uint8_t> WLHidHelper::sendSetURLState(int32_t state) {
  return logged("---- ↑ 发送设置弹URL开关:%s", {0x0A, 0x03, 0x23, static_cast<uint8_t>(state)});
}

std::vector<uint8_t> WLHidHelper::sendSetLedState(int32_t state) {
  return logged("---- ↑ 发送设置led灯:%s", {0x0F, 0x03, 0x21, static_cast<uint8_t>(state)});
}

std::vector<uint8_t> WLHidHelper::sendSetRandomNumber(uint64_t number) {
  return logged("---- ↑ 发送设置随机码:%s", {0x0F, 0x03, 0x30, static_cast<uint8_t>(number)});
}

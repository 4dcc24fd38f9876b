// Fuzzes the update list as the firmware window reads it: the connected record's
// list, its model and firmware version. Byte 0 picks the version; the rest is the
// list (JSON). Download addresses are turned into plain-http loopback ones, which the
// window refuses to fetch, so nothing leaves the machine.
#include <cstdint>
#include <string>

#include "config/WLUserInfoData.h"
#include "device/AppUpdateWindowController.h"
#include "platform/runloop.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

void localAddresses(platform::json& v) {
  if (v.is_object()) {
    for (auto& [key, member] : v.items()) {
      if (key == "DownloadURL" && member.is_string()) {
        std::string tail = member.get<std::string>();
        tail = tail.substr(tail.rfind('/') == std::string::npos ? 0 : tail.rfind('/') + 1);
        member = "http://127.0.0.1:9/" + tail;
      } else {
        localAddresses(member);
      }
    }
  } else if (v.is_array()) {
    for (auto& e : v) localAddresses(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  if (size == 0) return 0;
  static const char* const kVersions[] = {"10", "0", "", "99999999999999999999", "1.2", "-3", "0010"};
  auto list = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!list) return 0;
  localAddresses(*list);
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  auto record = state.mouseInfoItem();
  record->setDeviceNum(281);
  record->setSoftwareVersion(kVersions[data[0] % (sizeof kVersions / sizeof *kVersions)]);
  record->setOtaList(*list);
  auto window = AppUpdateWindowController::create();
  window->showWindow();
  platform::RunLoop::main().runUntilIdle();
  if (auto url = window->url(); url && url->rfind("http://127.0.0.1:9/", 0) != 0) std::abort();
  window.reset();
  platform::RunLoop::main().resetForTesting();
  state.resetForTesting();
  return 0;
}

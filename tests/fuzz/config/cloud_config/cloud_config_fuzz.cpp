// Fuzzes the cloud configuration reply as the configuration fetch reads it: the
// reply's code and datas.data, the device model made of it, the "device.json" it
// writes and reads back.
#include <cstdint>
#include <string>

#include "config/CloudDeviceModel.h"
#include "config/CloudFileManager.h"
#include "config/PPReplyReader.h"
#include "config/WLUserInfoData.h"
#include "platform/json.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  auto reply = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  (void)PPReplyReader::code(*reply);
  (void)PPReplyReader::message(*reply);
  if (!PPReplyReader::isSuccess(*reply)) return 0;
  const platform::json* config = platform::jsonObject(PPReplyReader::datas(*reply), "data");
  if (!config) return 0;
  auto& state = WLUserInfoData::sharedWLUserInfoData();
  state.setDeviceConfig(*config);
  auto model = CloudDeviceModel::fromJson(*config);
  if (!model) std::abort();
  state.setDeviceModel(model);
  CloudFileManager::writeDeviceDataToFile();
  if (!CloudFileManager::checkLocalCloudConfig()) std::abort();  // the file it just wrote
  (void)CloudFileManager::getAllImageNames();
  return 0;
}

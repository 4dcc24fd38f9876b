// Fuzzes PPReadUpdateList on a decoded download list {"data": [entries]}. Byte 0
// picks the running version the list is compared with; the rest is the reply body.
#include <cstdint>
#include <string>

#include "../../fuzz_env.h"
#include "config/PPReplyReader.h"
#include "platform/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  if (size == 0) return 0;
  static const char* const kVersions[] = {"1.0.0", "2.1.10", "2.1", "", "1.2rc", "99999999999999999999.1", "3.0.0.0.1", "."};
  const std::string version = kVersions[data[0] % (sizeof kVersions / sizeof *kVersions)];
  auto reply = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!reply) return 0;
  PPUpdateListResult r = PPReadUpdateList(*reply, version);
  if (r.updateAvailable && (!r.valid || !r.appEntry.is_object() || r.downloadUrl.size() <= 8)) std::abort();
  if (!r.firmwareEntries.is_array()) std::abort();
  // The comparison is an order: antisymmetric on the entry's own version.
  if (r.appEntry.is_object()) {
    if (auto code = platform::jsonString(r.appEntry, "VersionCode")) {
      if (PPCompareVersions(version, *code) != -PPCompareVersions(*code, version)) std::abort();
    }
  }
  return 0;
}

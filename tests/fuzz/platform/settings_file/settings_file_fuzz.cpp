// Fuzzes the settings file "orvane.json": every typed reader on the keys the
// program reads, with the checked defaults staying inside their ranges.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/settings.h"
#include "tests/fuzz/fuzz_env.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  auto& s = platform::Settings::shared();
  std::error_code ec;
  fs::create_directories(s.path().parent_path(), ec);
  std::ofstream(s.path(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
  s.reload();
  static const char* const kKeys[] = {
      "api.hosts", "api.scheme", "api.probeScheme", "http.timeout", "http.probeTimeout", "tls.caFile",
      "chatBot.port", "usb.receiverVendorId", "usb.firmwareVendorId", "usb.vintaroVendorId", "dictation.host",
      "dictation.appId", "ocr.address", "partner.tamsor.key", "network.interface", "aes.key", "a", "a.b.c", ""};
  for (const char* key : kKeys) {
    (void)s.value(key);
    (void)s.string(key);
    (void)s.integer(key);
    (void)s.boolean(key);
    (void)s.require(key);
    (void)s.stringOr(key, "x");
    const int64_t port = s.integerOr(key, 10668, 1, 65535);
    if (port < 1 || port > 65535) std::abort();
    const double t = s.numberOr(key, 60, 0.001, 86400);
    if (!std::isfinite(t) || t < 0.001 || t > 86400) std::abort();
  }
  return 0;
}

// Fuzzes the reading of the dictation server's WebSocket text messages: a result's
// text is the words of its slots, and only a "ls" result is the last one.
#include <cstdint>
#include <string>

#include "platform/json.h"
#include "tests/fuzz/fuzz_env.h"
#include "voice/WLiFlyWebApiAsrService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto message = platform::parseJson(text);
  auto result = WLiFlyWebApiAsrService::resultOf(message);
  if (!result) return 0;
  if (result->last != (result->type == AsrResultTypeFinal)) std::abort();
  if (result->text.size() > size) std::abort();
  return 0;
}

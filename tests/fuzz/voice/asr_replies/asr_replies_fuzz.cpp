// Fuzzes the reading of the AIUI service's and the transfer service's WebSocket text
// messages: a result is reported, failed or ignored, never more text than was sent.
#include <cstdint>
#include <string>

#include "foundation/StringExt.h"
#include "tests/fuzz/fuzz_env.h"
#include "voice/WLAIUIWebApiAsrService.h"
#include "voice/WLASRTransferWebApiService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto aiui = WLAIUIWebApiAsrService::getCompleteResultFromDic(StringExt::dictionaryWithJsonString(text));
  using Kind = WLAIUIWebApiAsrService::Result::Kind;
  if (aiui.kind != Kind::Report && (aiui.finish || !aiui.text.empty())) std::abort();
  if (aiui.text.size() > size) std::abort();
  if (auto reply = WLASRTransferWebApiService::replyOf(text)) {
    if (reply->recognized.size() > size) std::abort();
  }
  return 0;
}

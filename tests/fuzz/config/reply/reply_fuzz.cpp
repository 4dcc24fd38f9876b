// Fuzzes the decoding of a maker's reply (PPHTTPRequest::decode) and every reader
// of the envelope {"resp_code", "resp_msg", "datas"} and of the relay and OCR
// replies. The input is the reply body, sent as "application/json".
#include <cstdint>
#include <string>

#include "../../fuzz_env.h"
#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "platform/http/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  platform::HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  response.body.assign(reinterpret_cast<const char*>(data), size);
  platform::Error error;
  auto reply = PPHTTPRequest::decode(response, PPHTTPRequest::Accept::Standard, &error);
  if (!reply) return 0;
  bool ok = PPReplyReader::isSuccess(*reply);
  auto code = PPReplyReader::code(*reply);
  if (ok && code && *code != 0) std::abort();
  (void)PPReplyReader::message(*reply);
  (void)PPReplyReader::datas(*reply);
  auto table = PPReplyReader::textTable(*reply, PPHTTPRequest::kAppId);
  if (table && (!ok || !table->is_object())) std::abort();
  if (auto list = PPReplyReader::uiLanguageList(*reply)) {
    if (!ok || !list->is_array()) std::abort();
    for (const auto& item : *list)
      if (!item["lang"].is_string() || !item["langName"].is_string()) std::abort();
  }
  auto text = PPReplyReader::relayTranslatedText(*reply);
  if (text && !ok) std::abort();
  (void)PPReplyReader::ocrRecognizedText(*reply);
  return 0;
}

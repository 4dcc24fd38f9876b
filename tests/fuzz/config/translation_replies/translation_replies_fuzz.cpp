// Fuzzes the readers of the translation engines' replies: the relay's envelope, the
// further translation API's and host's replies, the OCR words, and an error reply's
// message. The input is the reply body, decoded as the request layer does.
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
  response.headers = {{"Content-Type", "text/html"}};
  response.body.assign(reinterpret_cast<const char*>(data), size);
  platform::Error error;
  auto reply = PPHTTPRequest::decode(response, PPHTTPRequest::Accept::Relaxed, &error);
  if (!reply) {
    if (error.code != PPHTTPRequest::kBadJson) std::abort();
    return 0;
  }
  // No reader makes more text than the reply holds, apart from its separators.
  const size_t bound = 2 * size + 1;
  for (const auto& text : {PPReplyReader::relayTranslatedText(*reply), PPReplyReader::ocrRecognizedText(*reply),
                           PPReplyReader::baiduTranslatedText(*reply), PPReplyReader::googleTranslatedText(*reply)})
    if (text && text->size() > bound) std::abort();
  if (PPReplyReader::googleTranslatedText(*reply) && !reply->is_array()) std::abort();
  if (reply->is_object()) (void)platform::jsonString(*reply, "error_msg");
  return 0;
}

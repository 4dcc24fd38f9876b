// Fuzzes what a page's request text goes through without side effects: the
// parameter parser (both forms), the asynchronous rule, the row tests, the text
// helpers and the reply, which must be JSON that gives the request back.
#include <cstdint>
#include <string>

#include "../../fuzz_env.h"
#include "shell/ApplicationManager.h"
#include "shell/BridgeText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  const std::string request(reinterpret_cast<const char*>(data), size);
  auto params = ApplicationManager::getParamsWithUrlString(request);
  if (request.rfind("voiceSearch/addKeyWord", 0) == 0 && request.find("content=") != std::string::npos &&
      params.count("content") == 0)
    std::abort();
  (void)ApplicationManager::isAsynchronous(request);
  for (const auto& route : ApplicationManager::routes()) (void)ApplicationManager::matches(route, request);
  for (const auto& [name, value] : params) {
    (void)ApplicationManager::truthValue(value);
    (void)ApplicationManager::integerValue(value);
    (void)bridgetext::base64DecodeLenient(value);
    (void)bridgetext::scriptStringEscaped(value);
  }
  if (bridgetext::isUtf8(request)) {
    auto reply = platform::parseJson(ApplicationManager::reply(request, platform::json(params)));
    if (!reply || (*reply)["request"] != request || (*reply)["code"] != 0) std::abort();
  }
  return 0;
}

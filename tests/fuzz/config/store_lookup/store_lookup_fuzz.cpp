// Fuzzes the store lookup's reply as the version check reads it: the listed version,
// compared with ours both ways (the comparison is antisymmetric).
#include <cstdint>
#include <string>

#include "../../fuzz_env.h"
#include "config/PPHTTPRequest.h"
#include "config/PPReplyReader.h"
#include "config/StatisticManager.h"
#include "platform/http/http_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  platform::HttpResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "text/javascript; charset=utf-8"}};
  response.body.assign(reinterpret_cast<const char*>(data), size);
  platform::Error error;
  auto reply = PPHTTPRequest::decode(response, PPHTTPRequest::Accept::Relaxed, &error);
  if (!reply) return 0;
  auto store = PPReplyReader::storeVersion(*reply);
  if (!store) return 0;
  const std::string local = StatisticManager::appVersion();
  const int a = PPCompareVersions(local, *store), b = PPCompareVersions(*store, local);
  if ((a < 0) != (b > 0) || (a == 0) != (b == 0)) std::abort();
  if (PPCompareVersions(*store, *store) != 0) std::abort();
  return 0;
}

// File addresses of the local web pages among the resources. Each page folder
// holds one "index.html"; the page is chosen by the address fragment. Page 0 is the
// device page ("orvane_new" for a model whose description lists buttons, else
// "orvane_old"); 1 to 6 are the common pages "/settings", "/service", "/feedback",
// "/favorites", "/permission" and "/privacy"; any other number is the common page
// without a route.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class LocalHtmlManager {
 public:
  static std::string deviceUrl(uint64_t page);
  // Whether the loaded device description has a non-empty "buttons" list; set by
  // start-up once the device catalogue is there (unset: no buttons).
  static std::function<bool()> hasButtonsConfigs;
  // "file://" + the percent-encoded path + "#" + fragment when there is one.
  static std::string fileAddress(const std::string& path, const std::string& fragment);
};

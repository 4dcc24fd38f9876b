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
  // The page shown without a device: "common" with the route "/noDevice".
  static std::string noDevicePaths();
  // The device page folder's "index.html" with the route "/device".
  static std::string devicePaths();
  void loadLocalHtml();
  // Whether a file address names a file inside the resource folder (our own pages;
  // any other "file:" page is not).
  static bool isLocalPageAddress(const std::string& address);
  // Whether the loaded device description has a non-empty "buttons" list; set by
  // start-up once the device catalogue is there (unset: no buttons).
  static std::function<bool()> hasButtonsConfigs;
  // "file://" + the percent-encoded path + "#" + fragment when there is one.
  static std::string fileAddress(const std::string& path, const std::string& fragment);
};

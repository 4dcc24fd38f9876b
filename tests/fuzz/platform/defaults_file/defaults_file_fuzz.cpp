// Fuzzes the user defaults on a hand-edited "defaults.json": every getter, then a
// write. Nothing the file held may be lost: a file that parses keeps all its keys
// through the write, one that does not is kept aside byte for byte.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/json.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "tests/fuzz/fuzz_env.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  auto& d = platform::UserDefaults::standard();
  const fs::path file = d.path();
  std::error_code ec;
  fs::remove_all(file.parent_path(), ec);
  fs::create_directories(file.parent_path(), ec);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary) << text;
  d.resetForTesting();

  auto original = platform::parseJson(text);
  const bool isObject = original && original->is_object();
  if (isObject) {
    int n = 0;
    for (const auto& [key, value] : original->items()) {
      if (++n > 16) break;
      (void)d.integerForKey(key);
      (void)d.boolForKey(key);
      (void)d.doubleForKey(key);
      (void)d.stringForKey(key);
      (void)d.objectForKey(key);
    }
  }
  d.setString("fuzz.written", "1");

  std::string after;
  if (!platform::AppPaths::readFile(file, after)) std::abort();
  auto written = platform::parseJson(after);
  if (!written || !written->is_object() || !written->contains("fuzz.written")) std::abort();
  if (isObject) {
    for (const auto& [key, value] : original->items())
      if (key != "fuzz.written" && !written->contains(key)) std::abort();
  } else {
    bool kept = false;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind("defaults.json.unreadable-", 0) != 0) continue;
      std::string aside;
      kept = kept || (platform::AppPaths::readFile(it->path(), aside) && aside == text);
    }
    if (!kept && size > 0) std::abort();
  }
  return 0;
}

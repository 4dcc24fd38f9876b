// Fuzzes LanguageManger's reading of the language lists: the input is written as
// the resource "google_language.json" of a temporary resource folder, then read
// by every list query, once plain and once relabelled by server text tables.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../fuzz_env.h"
#include "config/LanguageManger.h"

namespace fs = std::filesystem;

namespace {

fs::path file;

void setUp() {
  fs::path resources = fs::path(fuzzenv::setUpHome()) / "resources";
  fs::create_directories(resources);
  file = resources / "google_language.json";
  setenv("ORVANE_RESOURCES", resources.c_str(), 1);
}

void query(const LanguageManger& m) {
  for (int kind = 0; kind <= 5; ++kind) {
    platform::json list = m.getLanguageDicListWith(kind);
    if (!list.is_array()) std::abort();
  }
  (void)m.getLanguageNameList(1);
  (void)m.getLanguageName(3, "en");
  (void)m.getLanguageValue(4, "英语");
  (void)m.getAsrLanguageName();
  (void)m.getASRLanguageType();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto& m = LanguageManger::sharedLanguageManger();
  m.setAppLanguages(platform::json::object());
  m.setChianLanguages(platform::json::object());
  query(m);
  m.setChianLanguages({{"english", "英语"}, {"chinese", "简体中文"}});
  m.setAppLanguages({{"english", "English"}, {"chinese", "Simplified Chinese"}});
  query(m);
  return 0;
}

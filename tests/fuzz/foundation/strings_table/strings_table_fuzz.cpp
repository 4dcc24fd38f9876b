// Fuzzes PLWLocalizedString::parseStringsTable, the reader of the UI string tables
// ("key" = "value"; with comments). A table that parses without error must parse
// again, written back in the same form, to the same entries.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "foundation/PLWLocalizedString.h"

namespace {

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto table = PLWLocalizedString::parseStringsTable(text, &error);
  (void)PLWLocalizedString::parseStringsTable(text);
  if (!error.empty()) return 0;
  std::string written;
  for (const auto& [key, value] : table) written += quote(key) + " = " + quote(value) + ";\n";
  std::string again;
  if (PLWLocalizedString::parseStringsTable(written, &again) != table || !again.empty()) std::abort();
  return 0;
}

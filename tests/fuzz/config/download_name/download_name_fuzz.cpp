// Fuzzes the file name a download server suggests ("Content-Disposition", or the
// address): what is kept is one plain name inside the model's folder.
#include <cstdint>
#include <filesystem>
#include <string>

#include "config/CloudFileManager.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzzenv::setUpHome(), true);
  (void)ready;
  const std::string header(reinterpret_cast<const char*>(data), size);
  for (const std::string& suggested : {CloudFileManager::dispositionFileName(header), header}) {
    const std::string name = CloudFileManager::sanitizedFileName(suggested);
    if (name.empty()) continue;
    if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos) std::abort();
    if (name.front() == '.' || name == "device.json" || name.size() > 200) std::abort();
    const std::filesystem::path folder = "/model";
    if ((folder / name).lexically_normal().parent_path() != folder) std::abort();
  }
  return 0;
}

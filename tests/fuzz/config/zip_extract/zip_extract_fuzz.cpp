// Fuzzes the unpacking of the image archive on archives the target builds: entries
// of fuzzed names, contents and link flags, the whole archive sometimes cut or with
// one byte changed. Whatever the archive, nothing lands outside the model's folder,
// and a refused archive leaves the folder exactly as it was.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "config/CloudFileManager.h"
#include "platform/paths.h"
#include "tests/fuzz/fuzz_env.h"
#include "tests/support/fakeservers/services.h"

namespace fs = std::filesystem;

namespace {

// Every path under `root` with its contents ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root, ec).string();
    if (it->is_symlink(ec)) out[rel] = "link";
    else if (it->is_directory(ec)) out[rel] = "/";
    else platform::AppPaths::readFile(it->path(), out[rel]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path home = fuzzenv::setUpHome();
  if (size < 2) return 0;
  // Entries: [flags][name length][name][content length][content] ...
  std::vector<fakeservers::ZipEntry> entries;
  size_t i = 2;
  while (i + 2 <= size && entries.size() < 8) {
    const uint8_t flags = data[i], nameLength = data[i + 1] % 24;
    i += 2;
    if (i + nameLength > size) break;
    fakeservers::ZipEntry e;
    e.name.assign(reinterpret_cast<const char*>(data + i), nameLength);
    i += nameLength;
    const size_t contentLength = i < size ? data[i++] % 32 : 0;
    e.data.assign(reinterpret_cast<const char*>(data + i), std::min(contentLength, size - i));
    i += e.data.size();
    e.symlink = flags & 1;
    if (e.name.empty() || e.name.find('\0') != std::string::npos) continue;
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return 0;
  std::string archive;
  try {
    archive = fakeservers::makeZip(entries);
  } catch (...) {
    return 0;
  }
  if (data[0] & 1) archive.resize(archive.size() * (data[1] % 16) / 16);
  if ((data[0] & 2) && !archive.empty()) archive[data[1] % archive.size()] ^= static_cast<char>(data[0] | 1);

  std::error_code ec;
  const fs::path root = home / "zip";
  const fs::path folder = root / "Download" / "30";
  fs::remove_all(root, ec);
  fs::create_directories(folder, ec);
  platform::AppPaths::writeFileAtomically(folder / "old.png", "kept");
  platform::AppPaths::writeFileAtomically(root / "outside.txt", "outside");
  const fs::path file = folder / "deviceImages.zip";
  platform::AppPaths::writeFileAtomically(file, archive);
  const auto before = snapshot(root);
  const bool ok = CloudFileManager::unzipFileAtPath(file.string(), folder);
  const auto after = snapshot(root);
  // Nothing changes outside the folder: the same paths and contents beside it.
  for (const auto& [path, content] : after)
    if (path.rfind("Download/30/", 0) != 0 && (!before.count(path) || before.at(path) != content)) std::abort();
  for (const auto& [path, content] : before)
    if (!after.count(path)) std::abort();
  if (!ok && before != after) std::abort();
  // No staging folder left behind (entries with that reserved top-level name are refused).
  for (const auto& [path, content] : after)
    if (path.rfind("Download/30/.unzip-", 0) == 0) std::abort();
  return 0;
}

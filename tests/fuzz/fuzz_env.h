// Shared set-up of the fuzz targets: a fresh home in memory (or /tmp), removed when
// the run ends, the log silenced, the main run loop bound and the virtual clock on.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/runloop.h"

namespace fuzzenv {

// Removes the home when the run ends (libFuzzer ends a bounded run with exit()).
inline std::string& homeToRemove() {
  static std::string* path = new std::string();
  return *path;
}

// Creates the home and answers its path.
inline std::string setUpHome() {
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string tmpl = base + "/orvane-fuzz-XXXXXX";
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back(0);
  if (!mkdtemp(dir.data())) std::abort();
  homeToRemove() = dir.data();
  std::atexit([] {
    std::error_code ec;
    if (!homeToRemove().empty()) std::filesystem::remove_all(homeToRemove(), ec);
  });
  setenv("ORVANE_HOME", dir.data(), 1);
  setenv("HOME", dir.data(), 1);
  platform::log::setSink([](const std::string&, const std::string&) {});
  platform::RunLoop::main().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  return dir.data();
}

}  // namespace fuzzenv

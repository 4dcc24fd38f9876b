// Fuzzes the desktop entry reader: the input is the one entry of the application
// folder; it is listed, then opened as a spoken command would open it (the
// workspace only records what it would launch).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/runloop.h"
#include "platform/ui/workspace.h"
#include "tests/fuzz/fuzz_env.h"
#include "voice/SearchCmdManager.h"

namespace fs = std::filesystem;

namespace {
fs::path gApps;
void setUp() {
  const fs::path home = fuzzenv::setUpHome();
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (home / "none").c_str(), 1);
  gApps = home / "data" / "applications";
  fs::create_directories(gApps);
  platform::GlobalQueue::setRunOnMainForTesting(true);
  platform::ui::Workspace::shared().setLaunchesProcesses(false);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setUp(), true);
  (void)ready;
  std::ofstream(gApps / "fuzz.desktop", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto& manager = SearchCmdManager::sharedSearchCmdManager();
  size_t listed = 0;
  manager.getinstalledAppList([&](const platform::json& page) { listed = page.size(); });
  platform::RunLoop::main().runUntilIdle();
  if (listed > 1) std::abort();
  if (auto apps = manager.myApplist())
    for (const auto& app : *apps) manager.openFileWithCmdPath(app.customName, "file");
  platform::RunLoop::main().runUntilIdle();
  platform::RunLoop::main().resetForTesting();
  manager.resetForTesting();
  return 0;
}

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/desktop/loader/loader.h"
#include "platform/desktop/module.h"
#include "platform/log.h"

namespace platform::desktop_loader {

using desktop::kModuleEntry;
using desktop::kModuleFile;
using desktop::kModuleVersion;
using desktop::ModuleTable;

namespace {

const ModuleTable* gTable = nullptr;

// Beside the program (the build tree), else in <prefix>/lib/orvane/modules (installed).
std::filesystem::path modulePath() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return kModuleFile;
  const auto dir = program.parent_path();
  if (std::filesystem::exists(dir / kModuleFile, ec)) return dir / kModuleFile;
  return dir.parent_path() / "lib" / "orvane" / "modules" / kModuleFile;
}

const ModuleTable* loadModule() {
  if (gTable) return gTable;
#ifdef ORVANE_DESKTOP_LINKED
  // Sanitizer builds link the backend in: LeakSanitizer's scan at exit crashes on the
  // threads of a loaded GTK and WebKitGTK module.
  gTable = orvane_desktop_module();
  return gTable;
#endif
  const auto path = modulePath();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    WL_LOG("desktop module %s cannot be loaded (%s): windows, clipboard and keys stay in the UI model", path.c_str(),
           why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<const ModuleTable* (*)()>(dlsym(handle, kModuleEntry));
  const ModuleTable* table = entry ? entry() : nullptr;
  if (!table || table->version != kModuleVersion) {
    WL_LOG("desktop module %s is not this program's (no entry or another version): the UI model stays",
           path.c_str());
    dlclose(handle);
    return nullptr;
  }
  gTable = table;  // loaded for good: GTK cannot be unloaded
  return gTable;
}

}  // namespace

bool installBackend(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) {
      WL_LOG("headless: windows, clipboard and keys stay in the UI model");
      return false;
    }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    WL_LOG("no DISPLAY: windows, clipboard and keys stay in the UI model");
    return false;
  }
  const ModuleTable* table = loadModule();
  return table && table->installBackend(argc, argv);
}

bool isActive() { return gTable && gTable->isActive(); }

bool wantsDesktop(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--headless") == 0) return false;
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

BusClaim claimBusName(const std::string& name, std::function<void()> onReopen) {
  const ModuleTable* table = loadModule();
  return table ? table->claimBusName(name, std::move(onReopen)) : BusClaim::unavailable;
}

void releaseBusName() {
  if (gTable) gTable->releaseBusName();
}

}  // namespace platform::desktop_loader

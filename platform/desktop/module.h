// The desktop backend as a module the program loads only when a display is present,
// so a headless start maps none of GTK, WebKitGTK or the tray. The module's one entry
// point hands the program the backend's calls that the program makes itself; tests
// link the backend directly.
#pragma once

#include "platform/desktop/desktop.h"

namespace platform::desktop {

struct ModuleTable {
  int version;
  bool (*installBackend)(int argc, char** argv);
  bool (*isActive)();
  BusClaim (*claimBusName)(const std::string& name, std::function<void()> onReopen);
  void (*releaseBusName)();
};

// Raised whenever what crosses between the program and the module changes: this
// table, or the UI model's calls the module makes (its backend parts, backend.h).
constexpr int kModuleVersion = 3;
constexpr const char* kModuleEntry = "orvane_desktop_module";
constexpr const char* kModuleFile = "orvane-desktop.so";

}  // namespace platform::desktop

extern "C" const platform::desktop::ModuleTable* orvane_desktop_module();

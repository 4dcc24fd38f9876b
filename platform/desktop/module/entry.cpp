#include "platform/desktop/desktop.h"
#include "platform/desktop/module.h"

extern "C" __attribute__((visibility("default"))) const platform::desktop::ModuleTable* orvane_desktop_module() {
  static const platform::desktop::ModuleTable table{
      platform::desktop::kModuleVersion,
      &platform::desktop::installBackend,
      &platform::desktop::isActive,
      &platform::desktop::claimBusName,
      &platform::desktop::releaseBusName,
  };
  return &table;
}

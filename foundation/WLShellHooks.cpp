#include "foundation/WLShellHooks.h"

WLShellHooks& WLShellHooks::shared() {
  static auto* h = new WLShellHooks();
  return *h;
}

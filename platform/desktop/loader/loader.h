// The program's calls into the desktop backend, answered by the desktop module once a
// display asks for it (loaded then, never unloaded) and by the UI model otherwise.
// The names differ from the backend's own, so the module's calls stay its own.
#pragma once

#include <functional>
#include <string>

#include "platform/desktop/desktop.h"

namespace platform::desktop_loader {

// As platform::desktop::installBackend; a module that cannot be loaded (or no display,
// or "--headless") leaves the UI model, logged.
bool installBackend(int argc, char** argv);
bool isActive();
// Whether installBackend would try the desktop: no "--headless" and DISPLAY set.
bool wantsDesktop(int argc, char** argv);

// As platform::desktop::claimBusName (loads the module); without it: unavailable.
using BusClaim = desktop::BusClaim;
BusClaim claimBusName(const std::string& name, std::function<void()> onReopen);
// As platform::desktop::releaseBusName; nothing when the module was never loaded.
void releaseBusName();

}  // namespace platform::desktop_loader

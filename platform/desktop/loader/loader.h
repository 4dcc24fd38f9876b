// The program's calls into the desktop backend, answered by the desktop module once a
// display asks for it (loaded then, never unloaded) and by the UI model otherwise.
// The names differ from the backend's own, so the module's calls stay its own.
#pragma once

namespace platform::desktop_loader {

// As platform::desktop::installBackend; a module that cannot be loaded (or no display,
// or "--headless") leaves the UI model, logged.
bool installBackend(int argc, char** argv);
bool isActive();

}  // namespace platform::desktop_loader

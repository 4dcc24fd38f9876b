// The one painter of mirrored windows: cairo and Pango over the model's view tree.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "platform/ui/window.h"

namespace platform::desktop {

// Paints the window (its background and the content view's tree) into `cr`, whose
// origin is the top left of the window's frame, or of its content rectangle when
// `contentOnly` (a window manager draws the title bar).
void paintWindow(cairo_t* cr, const ui::Window& window, bool contentOnly = false);

// A hash of everything paintWindow reads: equal signatures paint equal pictures.
uint64_t paintSignature(const ui::Window& window);

// Paints one view's tree into `cr`, whose origin is the view's top left; and the hash
// of what it reads.
void paintViewTree(cairo_t* cr, const ui::View& view);
uint64_t paintSignature(const ui::View& view);

}  // namespace platform::desktop

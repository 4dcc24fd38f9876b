// Builders of image views.
#pragma once

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"

struct ImageViewExt : MakerGroup<platform::ui::ImageView> {};

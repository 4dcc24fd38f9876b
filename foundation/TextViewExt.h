// Builders of text views.
#pragma once

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"

struct TextViewExt : MakerGroup<platform::ui::TextView> {};

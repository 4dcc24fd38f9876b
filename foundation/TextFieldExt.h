// Builders of text fields.
#pragma once

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"

struct TextFieldExt : MakerGroup<platform::ui::TextField> {};

// Builders of scroll views, and the text view inside one.
#pragma once

#include <memory>

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"

struct ScrollViewExt : MakerGroup<platform::ui::ScrollView> {
  // The first text view among the subviews of the scroll view's direct clip views
  // (no deeper); else a new text view placed nowhere.
  static std::shared_ptr<platform::ui::TextView> getTextView(const platform::ui::ScrollView& scrollView);
};

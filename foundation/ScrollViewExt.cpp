#include "foundation/ScrollViewExt.h"

using platform::ui::ClipView;
using platform::ui::TextView;

std::shared_ptr<TextView> ScrollViewExt::getTextView(const platform::ui::ScrollView& scrollView) {
  for (const auto& sub : scrollView.subviews()) {
    if (!dynamic_cast<ClipView*>(sub.get())) continue;
    for (const auto& inner : sub->subviews())
      if (auto text = std::dynamic_pointer_cast<TextView>(inner)) return text;
  }
  return std::make_shared<TextView>();
}

// Styled text with one font and one foreground colour over the whole text.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/text.h"

struct AttributedStringExt {
  // Absent unless the text is non-empty and both font and colour are given.
  static std::optional<platform::ui::AttributedString> mm_attributedStringWithString(
      const std::string& text, const std::optional<platform::ui::Font>& font,
      const std::optional<platform::ui::Color>& color);
};

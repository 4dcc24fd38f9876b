#include "foundation/AttributedStringExt.h"

std::optional<platform::ui::AttributedString> AttributedStringExt::mm_attributedStringWithString(
    const std::string& text, const std::optional<platform::ui::Font>& font,
    const std::optional<platform::ui::Color>& color) {
  if (text.empty() || !font || !color) return std::nullopt;
  platform::ui::AttributedString s(text);
  s.setFont(*font, {0, s.length()});
  s.setColor(*color, {0, s.length()});
  return s;
}

// Restyling styled text: the whole text, a range, or every match of a
// case-insensitive regular expression (a pattern that does not compile is logged and
// changes nothing). Ranges are byte ranges of the UTF-8 text.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/text.h"

struct MutableAttributedStringExt {
  using AttributedString = platform::ui::AttributedString;
  using Font = platform::ui::Font;
  using Color = platform::ui::Color;

  static std::optional<AttributedString> mm_mutableAttributedStringWithString(const std::string& text,
                                                                              const std::optional<Font>& font,
                                                                              const std::optional<Color>& color);
  static void mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                const std::optional<Color>& color);
  static void mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                const std::optional<Color>& color, platform::ui::TextRange range);
  static void mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                const std::optional<Color>& color, const std::string& pattern);
};

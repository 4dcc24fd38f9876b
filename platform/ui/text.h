// Styled text and the deterministic text measurer of the UI model.
//
// AttributedString: UTF-8 text with a font and a foreground colour per byte; ranges
// are byte ranges. TextMeasurer: every code point is one advance wide, 1.0 x point
// size for wide (CJK, Hangul, full-width) characters and 0.5 x point size for the
// rest; a line is 1.2 x point size high. Lines break at "\n" and, given a width,
// before the code point that would overflow it. Tests compute expected sizes by the
// same rule.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"

namespace platform::ui {

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class AttributedString {
 public:
  AttributedString() = default;
  explicit AttributedString(std::string text);

  const std::string& string() const { return text_; }
  size_t length() const { return text_.size(); }
  std::optional<Font> fontAt(size_t index) const;
  std::optional<Color> colorAt(size_t index) const;
  // Range parts beyond the end are ignored.
  void setFont(const Font& font, TextRange range);
  void setColor(const Color& color, TextRange range);
  bool operator==(const AttributedString&) const = default;

 private:
  std::string text_;
  std::vector<std::optional<Font>> fonts_;
  std::vector<std::optional<Color>> colors_;
};

struct TextMeasurer {
  static double advance(char32_t codePoint, const Font& font);
  static double lineHeight(const Font& font) { return font.pointSize * 1.2; }
  // Lines as laid out in `maxWidth` (0 = unlimited).
  static std::vector<std::string> lines(const std::string& text, const Font& font, double maxWidth = 0);
  // Width of the widest line and height of all lines; an empty text is one line high.
  static Size size(const std::string& text, const Font& font, double maxWidth = 0);
};

// Decodes UTF-8 leniently (a bad byte counts as one code point U+FFFD).
std::vector<char32_t> utf8CodePoints(const std::string& text);

}  // namespace platform::ui

#include "foundation/MutableAttributedStringExt.h"

#include <regex>

#include "foundation/AttributedStringExt.h"
#include "platform/log.h"

using platform::ui::TextRange;

std::optional<platform::ui::AttributedString> MutableAttributedStringExt::mm_mutableAttributedStringWithString(
    const std::string& text, const std::optional<Font>& font, const std::optional<Color>& color) {
  return AttributedStringExt::mm_attributedStringWithString(text, font, color);
}

void MutableAttributedStringExt::mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                                   const std::optional<Color>& color) {
  mm_updateWithFont(text, font, color, TextRange{0, text.length()});
}

void MutableAttributedStringExt::mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                                   const std::optional<Color>& color, TextRange range) {
  if (font) text.setFont(*font, range);
  if (color) text.setColor(*color, range);
}

void MutableAttributedStringExt::mm_updateWithFont(AttributedString& text, const std::optional<Font>& font,
                                                   const std::optional<Color>& color, const std::string& pattern) {
  std::regex re;
  try {
    re = std::regex(pattern, std::regex::ECMAScript | std::regex::icase);
  } catch (const std::regex_error& e) {
    WL_LOG("mm_updateWithFont:color:pattern: 正则匹配错误\nerror:%s", e.what());
    return;
  }
  const std::string& s = text.string();
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
    if (it->length() == 0) continue;
    mm_updateWithFont(text, font, color,
                      TextRange{static_cast<size_t>(it->position()), static_cast<size_t>(it->length())});
  }
}

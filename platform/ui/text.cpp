#include "platform/ui/text.h"

#include <algorithm>

namespace platform::ui {

AttributedString::AttributedString(std::string text)
    : text_(std::move(text)), fonts_(text_.size()), colors_(text_.size()) {}

std::optional<Font> AttributedString::fontAt(size_t index) const {
  return index < fonts_.size() ? fonts_[index] : std::nullopt;
}
std::optional<Color> AttributedString::colorAt(size_t index) const {
  return index < colors_.size() ? colors_[index] : std::nullopt;
}
void AttributedString::setFont(const Font& font, TextRange range) {
  size_t end = std::min(text_.size(), range.location + range.length);
  for (size_t i = range.location; i < end; ++i) fonts_[i] = font;
}
void AttributedString::setColor(const Color& color, TextRange range) {
  size_t end = std::min(text_.size(), range.location + range.length);
  for (size_t i = range.location; i < end; ++i) colors_[i] = color;
}

std::vector<char32_t> utf8CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      unsigned char cc = s[i + k];
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

namespace {
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18)); out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F));
  }
}
}  // namespace

double TextMeasurer::advance(char32_t c, const Font& font) {
  return font.pointSize * (isWide(c) ? 1.0 : 0.5);
}

// Lines break at a space (it stays at the end of its line) or beside a wide
// character; a word longer than the line breaks before the code point that overflows.
std::vector<std::string> TextMeasurer::lines(const std::string& text, const Font& font, double maxWidth) {
  std::vector<std::string> out(1);
  double width = 0;
  size_t breakAt = std::string::npos;  // bytes of the line that may stay when it breaks
  double widthAtBreak = 0;
  auto opportunity = [&] {
    breakAt = out.back().size();
    widthAtBreak = width;
  };
  for (char32_t c : utf8CodePoints(text)) {
    if (c == '\n') {
      out.emplace_back();
      width = 0;
      breakAt = std::string::npos;
      continue;
    }
    const double a = advance(c, font);
    const bool wide = isWide(c);
    if (c != ' ' && maxWidth > 0 && width > 0 && width + a > maxWidth) {
      if (breakAt != std::string::npos && breakAt > 0 && breakAt < out.back().size()) {
        std::string tail = out.back().substr(breakAt);
        out.back().resize(breakAt);
        out.push_back(std::move(tail));
        width -= widthAtBreak;
      } else {
        out.emplace_back();
        width = 0;
      }
      breakAt = std::string::npos;
      if (width > 0 && width + a > maxWidth) {
        out.emplace_back();
        width = 0;
      }
    }
    if (wide && !out.back().empty()) opportunity();
    appendUtf8(out.back(), c);
    width += a;
    if (c == ' ' || wide) opportunity();
  }
  return out;
}

Size TextMeasurer::size(const std::string& text, const Font& font, double maxWidth) {
  auto ls = lines(text, font, maxWidth);
  double w = 0;
  for (const auto& l : ls) {
    double lw = 0;
    for (char32_t c : utf8CodePoints(l)) lw += advance(c, font);
    w = std::max(w, lw);
  }
  return {w, lineHeight(font) * double(ls.size())};
}

}  // namespace platform::ui

#include "foundation/ColorExt.h"

#include <cctype>
#include <random>
#include <regex>

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The leading hexadecimal digits of the pair; none reads as 0.
int leadingHex(const std::string& pair) {
  int v = 0;
  for (char c : pair) {
    int d = hexDigit(c);
    if (d < 0) break;
    v = v * 16 + d;
  }
  return v;
}

bool isTrimmed(unsigned char c) { return std::isspace(c) != 0; }

}  // namespace

ColorExt::Color ColorExt::colorWithHexString(const std::string& text, double alpha) {
  size_t b = 0, e = text.size();
  while (b < e && isTrimmed(text[b])) ++b;
  while (e > b && isTrimmed(text[e - 1])) --e;
  std::string s = text.substr(b, e - b);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.size() < 6) return Color::clear();
  if (s.rfind("0X", 0) == 0) s.erase(0, 2);
  if (s.rfind("#", 0) == 0) s.erase(0, 1);
  if (s.size() != 6) return Color::clear();
  return {leadingHex(s.substr(0, 2)) / 255.0, leadingHex(s.substr(2, 2)) / 255.0, leadingHex(s.substr(4, 2)) / 255.0,
          alpha};
}

ColorExt::Color ColorExt::mm_colorWithHexString(const std::string& text, double alpha) {
  static const std::regex pattern("^#[0-9a-fA-F]{6}$");
  if (text.empty() || !std::regex_match(text, pattern)) return Color::white();
  return {leadingHex(text.substr(1, 2)) / 255.0, leadingHex(text.substr(3, 2)) / 255.0,
          leadingHex(text.substr(5, 2)) / 255.0, alpha};
}

ColorExt::Color ColorExt::mm_colorWithIntR(int r, int g, int b, double alhpa) {
  return {r / 255.0, g / 255.0, b / 255.0, alhpa};
}

ColorExt::Color ColorExt::mm_randomColor() {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<int> d(0, 39);
  auto component = [&] { return (d(gen) + 61) / 100.0; };
  double r = component(), g = component(), b = component();
  return {r, g, b, 1.0};
}

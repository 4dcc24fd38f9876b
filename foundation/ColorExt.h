// Colours from hexadecimal texts and integer components.
//
// colorWithHexString is lenient: trims white space, upper-cases, drops a leading
// "0X" and then a "#", and needs exactly six characters left (else the clear
// colour); a pair that does not start with a hexadecimal digit reads as 0.
// mm_colorWithHexString is strict: the whole text must be "#" and six hexadecimal
// digits (else white, also for the empty text).
#pragma once

#include <string>

#include "platform/ui/graphics.h"

struct ColorExt {
  using Color = platform::ui::Color;
  static Color colorWithHexString(const std::string& text, double alpha = 1.0);
  static Color mm_colorWithHexString(const std::string& text, double alpha = 1.0);
  static Color mm_colorWithIntR(int r, int g, int b, double alhpa = 1.0);
  // Each of red, green and blue drawn from 0.61, 0.62, ..., 1.00; alpha 1.
  static Color mm_randomColor();
};

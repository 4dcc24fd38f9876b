// Putting plain text on the general pasteboard.
#pragma once

#include <string>

struct PasteboardExt {
  // Clears the pasteboard, always; then puts a non-empty text and answers whether
  // that worked. An empty text leaves the pasteboard empty and answers no.
  static bool mm_generalPasteboardSetString(const std::string& text);
};

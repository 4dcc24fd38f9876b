// Reads the text selected in the front application without disturbing the user's
// clipboard: the pasteboard's items are saved, the selection is copied and read
// (Command+C down and up, read 1 s later), and the saved items are put back.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct SelectionReader {
  static void getText(std::function<void(const std::optional<std::string>&)> callback);
};

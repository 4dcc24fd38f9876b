#include "translate/SelectionReader.h"

#include <utility>
#include <vector>

#include "platform/ui/pasteboard.h"
#include "voice/WLActionManager.h"

void SelectionReader::getText(std::function<void(const std::optional<std::string>&)> callback) {
  auto& pasteboard = platform::ui::Pasteboard::general();
  std::vector<std::pair<std::string, std::vector<uint8_t>>> saved;
  for (const auto& type : pasteboard.types())
    if (auto data = pasteboard.data(type)) saved.emplace_back(type, std::move(*data));
  Selection::getText([saved, callback](const std::optional<std::string>& text) {
    auto& board = platform::ui::Pasteboard::general();
    board.clearContents();
    for (const auto& [type, data] : saved) board.setData(data, type);
    if (callback) callback(text);
  });
}

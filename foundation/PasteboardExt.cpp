#include "foundation/PasteboardExt.h"

#include "platform/ui/pasteboard.h"

bool PasteboardExt::mm_generalPasteboardSetString(const std::string& text) {
  auto& pb = platform::ui::Pasteboard::general();
  pb.clearContents();
  if (text.empty()) return false;
  return pb.setString(text);
}

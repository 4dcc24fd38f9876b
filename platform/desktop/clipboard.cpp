// The pasteboard on the X11 CLIPBOARD selection (text and PNG images) and the
// selected-text reader on PRIMARY.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/pasteboard.h"

namespace platform::desktop::detail {

namespace {

using ui::PasteboardItems;
namespace Type = ui::PasteboardType;

GdkPixbuf* pixbufFromPNG(const std::vector<uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    if (out) g_object_ref(out);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return out;
}

class Clipboard : public ui::PasteboardBackend {
 public:
  void contentsChanged(const PasteboardItems& items) override {
    if (!MainQueue::isMainThread()) {
      MainQueue::post([this, items] { contentsChanged(items); });
      return;
    }
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (auto png = items.find(Type::png); png != items.end()) {
      if (GdkPixbuf* pb = pixbufFromPNG(png->second)) {
        gtk_clipboard_set_image(c, pb);
        g_object_unref(pb);
      } else {
        WL_LOG("pasteboard image is not PNG; not put on the clipboard");
      }
    } else if (auto text = items.find(Type::string); text != items.end()) {
      gtk_clipboard_set_text(c, reinterpret_cast<const gchar*>(text->second.data()),
                             static_cast<gint>(text->second.size()));
    } else {
      // Cleared: we own the selection with nothing in it, as the model holds.
      gtk_clipboard_set_text(c, "", 0);
    }
    // A clipboard manager keeps it after we exit.
    gtk_clipboard_set_can_store(c, nullptr, 0);
  }

  std::optional<PasteboardItems> foreignContents() override {
    if (!MainQueue::isMainThread()) return std::nullopt;
    // GDK wraps another client's owner window as a foreign window.
    GdkWindow* owner = gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD);
    if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) return std::nullopt;  // ours stand
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    PasteboardItems items;
    if (gchar* text = gtk_clipboard_wait_for_text(c)) {
      std::string s(text);
      g_free(text);
      items[Type::string] = std::vector<uint8_t>(s.begin(), s.end());
    } else if (gtk_clipboard_wait_is_image_available(c)) {
      if (GdkPixbuf* pb = gtk_clipboard_wait_for_image(c)) {
        gchar* buf = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr)) {
          items[Type::png] = std::vector<uint8_t>(buf, buf + size);
          g_free(buf);
        }
        g_object_unref(pb);
      }
    }
    return items;
  }
};

struct PrimaryRequest {
  std::function<void(std::optional<std::string>)> done;
};

void onPrimaryText(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PrimaryRequest> req(static_cast<PrimaryRequest*>(data));
  std::optional<std::string> out;
  if (text) out = std::string(text);
  MainQueue::post([done = std::move(req->done), out] { done(out); });
}

void readPrimary(std::function<void(std::optional<std::string>)> done) {
  if (!MainQueue::isMainThread()) {
    MainQueue::post([done] { readPrimary(done); });
    return;
  }
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), onPrimaryText,
                             new PrimaryRequest{std::move(done)});
}

}  // namespace

void installClipboard() {
  ui::Pasteboard::general().setBackend(std::make_shared<Clipboard>());
  ui::SelectedText::setReader(readPrimary);
}

void uninstallClipboard() {
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ui::Pasteboard::general().setBackend(nullptr);
  ui::SelectedText::setReader({});
}

}  // namespace platform::desktop::detail

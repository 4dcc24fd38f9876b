// The pasteboard on the X11 CLIPBOARD selection (text and PNG images) and the
// selected-text reader on PRIMARY.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/desktop/internal.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/pasteboard.h"

namespace platform::desktop::detail {

namespace {

using ui::PasteboardItems;
namespace Type = ui::PasteboardType;

GdkPixbuf* pixbufFromPNG(const std::vector<uint8_t>& png) {
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* out = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    out = gdk_pixbuf_loader_get_pixbuf(loader);
    if (out) g_object_ref(out);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  return out;
}

// Main-thread state of the clipboard backend. Another application's contents are read
// asynchronously when it takes the selection (GTK's owner-change), so a read of the
// pasteboard never runs a nested main loop inside its caller; until that read ends,
// the last contents stand.
class Clipboard : public ui::PasteboardBackend, public std::enable_shared_from_this<Clipboard> {
 public:
  void start() {
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    ownerHandler_ = g_signal_connect(c, "owner-change", G_CALLBACK(onOwnerChange), this);
    ownerChanged();
  }
  // The backend is released: tasks already posted do nothing.
  void retire() {
    retired_ = true;
    if (ownerHandler_) g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), ownerHandler_);
    ownerHandler_ = 0;
  }

  void contentsChanged(const PasteboardItems& items) override {
    {
      // Ours stand from now on: a read still under way for another owner is stale.
      std::lock_guard<std::mutex> lock(mutex_);
      foreign_.reset();
      ++generation_;
    }
    if (!MainQueue::isMainThread()) {
      MainQueue::post([self = shared_from_this(), items] {
        if (!self->retired_) self->contentsChanged(items);
      });
      return;
    }
    if (retired_) return;
    GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (auto png = items.find(Type::png); png != items.end()) {
      g_autoptr(GdkPixbuf) pb = pixbufFromPNG(png->second);
      if (pb) {
        gtk_clipboard_set_image(c, pb);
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
    std::lock_guard<std::mutex> lock(mutex_);
    return foreign_;
  }

 private:
  struct Read {
    std::shared_ptr<Clipboard> self;
    uint64_t generation;
  };

  static void onOwnerChange(GtkClipboard*, GdkEvent*, gpointer data) { static_cast<Clipboard*>(data)->ownerChanged(); }

  void ownerChanged() {
    const uint64_t generation = ++generation_;
    // GDK wraps another client's owner window as a foreign window.
    GdkWindow* owner = gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD);
    if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) {
      std::lock_guard<std::mutex> lock(mutex_);
      foreign_.reset();  // ours stand
      return;
    }
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), onText,
                               new Read{shared_from_this(), generation});
  }

  static void onText(GtkClipboard* c, const gchar* text, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    Clipboard& self = *read->self;
    if (self.retired_ || read->generation != self.generation_) return;
    if (text) {
      PasteboardItems items;
      std::string s(text);
      items[Type::string] = std::vector<uint8_t>(s.begin(), s.end());
      self.takeForeign(std::move(items));
      return;
    }
    gtk_clipboard_request_image(c, onImage, read.release());
  }

  static void onImage(GtkClipboard*, GdkPixbuf* pb, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    Clipboard& self = *read->self;
    if (self.retired_ || read->generation != self.generation_) return;
    PasteboardItems items;
    g_autofree gchar* buf = nullptr;
    gsize size = 0;
    if (pb && gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr))
      items[Type::png] = std::vector<uint8_t>(buf, buf + size);
    self.takeForeign(std::move(items));
  }

  void takeForeign(PasteboardItems items) {
    std::lock_guard<std::mutex> lock(mutex_);
    foreign_ = std::move(items);
  }

  std::atomic<bool> retired_{false};
  gulong ownerHandler_ = 0;
  std::atomic<uint64_t> generation_{0};  // owner changes and our own writes
  std::mutex mutex_;         // guards foreign_
  std::optional<PasteboardItems> foreign_;
};

std::shared_ptr<Clipboard> gClipboard;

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

void installClipboard(ui::BackendParts& parts) {
  gClipboard = std::make_shared<Clipboard>();
  gClipboard->start();
  parts.pasteboard = gClipboard;
  parts.selectedTextReader = readPrimary;
}

void uninstallClipboard() {
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (gClipboard) gClipboard->retire();
  gClipboard.reset();
}

}  // namespace platform::desktop::detail

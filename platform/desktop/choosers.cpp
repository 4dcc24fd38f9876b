// Open and save panels of the model as the desktop's file chooser: GtkFileChooserNative
// (the desktop portal's chooser where one runs, else GTK's own dialog), modal to the
// mirror of the window the panel names, with its title, prompt, suggested name,
// folder, allowed kinds and multiple selection. The answer reaches the model on the
// main queue.
//
// GTK has no chooser that takes a file or a folder alike. A panel that allows both is
// GTK's open dialog with one more button, "Choose Folder", which takes the folder
// typed into its location entry, else the one selected in the list, else the folder
// shown; its open button takes files.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/internal.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"

namespace platform::desktop::detail {

namespace {

constexpr int kChooseFolder = 1;

struct Shown {
  std::weak_ptr<ui::SavePanel> panel;
  GObjectPtr<GObject> chooser;  // a GtkFileChooserNative or, for files and folders, a GtkFileChooserDialog
  bool folderButton = false;
};

std::map<const ui::SavePanel*, std::unique_ptr<Shown>> gShown;
bool gInstalled = false;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string plainPath(const std::string& address) {
  if (address.rfind("file://", 0) != 0) return address;
  g_autofree gchar* path = g_filename_from_uri(address.c_str(), nullptr, nullptr);
  return path ? path : address.substr(7);
}

// The save panel's name gets the first allowed ending when it has none of them.
std::string withAllowedEnding(const std::string& path, const std::vector<std::string>& types) {
  if (types.empty()) return path;
  std::string ending = lower(std::filesystem::path(path).extension().string());
  if (!ending.empty()) ending.erase(0, 1);
  for (const auto& t : types)
    if (lower(t) == ending) return path;
  return path + "." + types.front();
}

GtkFileFilter* filterFor(const std::vector<std::string>& types) {
  GtkFileFilter* filter = gtk_file_filter_new();
  std::string name;
  for (const auto& t : types) {
    // Endings match in any case, as names on other systems come.
    std::string pattern = "*.";
    for (unsigned char c : t) {
      if (std::isalpha(c)) {
        pattern += '[';
        pattern += static_cast<char>(std::tolower(c));
        pattern += static_cast<char>(std::toupper(c));
        pattern += ']';
      } else {
        pattern += static_cast<char>(c);
      }
    }
    gtk_file_filter_add_pattern(filter, pattern.c_str());
    name += (name.empty() ? "*." : ", *.") + t;
  }
  gtk_file_filter_set_name(filter, name.c_str());
  return filter;
}

void present(const std::shared_ptr<ui::SavePanel>& panel);

// Closes the chooser without answering; the panel it showed, if any.
std::weak_ptr<ui::SavePanel> drop(const ui::SavePanel* key) {
  auto it = gShown.find(key);
  if (it == gShown.end()) return {};
  std::unique_ptr<Shown> shown = std::move(it->second);
  gShown.erase(it);
  // Released after the signal that answered it has returned.
  GObject* chooser = shown->chooser.get();
  if (GTK_IS_WIDGET(chooser)) gtk_widget_hide(GTK_WIDGET(chooser));
  else gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
  g_signal_handlers_disconnect_matched(chooser, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       const_cast<ui::SavePanel*>(key));
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, [](gpointer object) -> gboolean {
    if (GTK_IS_WIDGET(object)) gtk_widget_destroy(GTK_WIDGET(object));
    else gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(object));
    return G_SOURCE_REMOVE;
  }, shown->chooser.release(), g_object_unref);
  return shown->panel;
}

void finish(const ui::SavePanel* key, std::optional<std::vector<std::string>> paths) {
  if (!gShown.count(key)) return;
  std::weak_ptr<ui::SavePanel> weak = drop(key);
  MainQueue::post([weak, paths = std::move(paths)] {
    if (auto panel = weak.lock()) panel->answer(paths);
  });
}

std::vector<std::string> chosenFiles(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  g_autoptr(GSList) names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    g_autofree gchar* name = static_cast<gchar*>(n->data);
    out.emplace_back(name);
  }
  return out;
}

// The folder the user typed into the dialog's location entry, "" when it names none.
void findLocationEntry(GtkWidget* w, gpointer out) {
  auto** found = static_cast<GtkWidget**>(out);
  if (*found) return;
  if (GTK_IS_ENTRY(w) && gtk_widget_get_mapped(w) && std::string(G_OBJECT_TYPE_NAME(w)) == "GtkFileChooserEntry") {
    *found = w;
    return;
  }
  if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), findLocationEntry, out);
}

std::string typedFolder(GtkWidget* dialog) {
  GtkWidget* entry = nullptr;
  findLocationEntry(dialog, &entry);
  if (!entry) return "";
  std::filesystem::path typed = gtk_entry_get_text(GTK_ENTRY(entry));
  if (typed.empty()) return "";
  if (typed.is_relative()) {
    g_autofree gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    if (current) typed = std::filesystem::path(current) / typed;
  }
  std::error_code ec;
  if (!typed.is_absolute() || !std::filesystem::is_directory(typed, ec)) return "";
  std::string out = typed.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void respond(GObject* chooser, int response, const ui::SavePanel* key) {
  auto it = gShown.find(key);
  if (it == gShown.end()) return;
  auto panel = it->second->panel.lock();
  if (!panel) return finish(key, std::nullopt);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (response == kChooseFolder) {
    std::string folder = typedFolder(GTK_WIDGET(chooser));
    if (folder.empty()) {
      g_autofree gchar* selected = gtk_file_chooser_get_filename(fc);
      if (selected && g_file_test(selected, G_FILE_TEST_IS_DIR)) folder = selected;
    }
    if (folder.empty()) {
      g_autofree gchar* current = gtk_file_chooser_get_current_folder(fc);
      if (current) folder = current;
    }
    if (folder.empty()) return finish(key, std::nullopt);
    return finish(key, std::vector<std::string>{folder});
  }
  if (response != GTK_RESPONSE_ACCEPT) return finish(key, std::nullopt);
  auto paths = chosenFiles(fc);
  if (paths.empty()) return finish(key, std::nullopt);
  if (!panel->isOpenPanel()) {
    const std::string named = withAllowedEnding(paths.front(), panel->allowedFileTypes);
    if (named != paths.front() && std::filesystem::exists(named)) {
      // The ending we add names a file that exists: ask again with that name, so the
      // chooser asks before replacing it.
      drop(key);
      panel->nameFieldStringValue = std::filesystem::path(named).filename().string();
      panel->directoryURL = std::filesystem::path(named).parent_path().string();
      present(panel);
      return;
    }
    paths = {named};
  }
  finish(key, paths);
}

void onNativeResponse(GtkNativeDialog* dialog, int response, gpointer key) {
  respond(G_OBJECT(dialog), response, static_cast<const ui::SavePanel*>(key));
}

void onDialogResponse(GtkDialog* dialog, int response, gpointer key) {
  respond(G_OBJECT(dialog), response, static_cast<const ui::SavePanel*>(key));
}

void present(const std::shared_ptr<ui::SavePanel>& panel) {
  if (!gInstalled || gShown.count(panel.get())) return;
  const bool save = !panel->isOpenPanel();
  auto* open = save ? nullptr : static_cast<ui::OpenPanel*>(panel.get());
  const bool files = open && open->canChooseFiles, folders = open && open->canChooseDirectories;
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : folders && !files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = panel->title;
  if (title.empty())
    title = g_dgettext("gtk30", save ? "Save File" : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Select a Folder"
                                                                                                      : "Open File");
  GtkWindow* parent = nullptr;
  if (GtkWidget* mirror = mirrorOf(panel->sheetParent())) parent = GTK_WINDOW(mirror);
  const char* accept = panel->prompt.empty() ? nullptr : panel->prompt.c_str();

  auto shown = std::make_unique<Shown>();
  shown->panel = panel;
  shown->folderButton = files && folders;
  const ui::SavePanel* key = panel.get();
  GtkFileChooser* fc;
  if (shown->folderButton) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL,
        "Choose _Folder", kChooseFolder, accept ? accept : g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(onDialogResponse), const_cast<ui::SavePanel*>(key));
    shown->chooser.reset(G_OBJECT(g_object_ref_sink(dialog)));
    fc = GTK_FILE_CHOOSER(dialog);
  } else {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title.c_str(), parent, action, accept, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    g_signal_connect(native, "response", G_CALLBACK(onNativeResponse), const_cast<ui::SavePanel*>(key));
    shown->chooser.reset(G_OBJECT(native));
    fc = GTK_FILE_CHOOSER(native);
  }
  if (!panel->directoryURL.empty()) gtk_file_chooser_set_current_folder(fc, plainPath(panel->directoryURL).c_str());
  // The folder button takes the folder shown: start in one, not in the recent files.
  else if (shown->folderButton) gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_create_folders(fc, panel->canCreateDirectories);
    gtk_file_chooser_set_current_name(fc, panel->nameFieldStringValue.c_str());
  } else {
    gtk_file_chooser_set_select_multiple(fc, open->allowsMultipleSelection);
  }
  if (!panel->allowedFileTypes.empty() && action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
    GtkFileFilter* filter = filterFor(panel->allowedFileTypes);
    gtk_file_chooser_add_filter(fc, filter);  // the chooser owns it
    gtk_file_chooser_set_filter(fc, filter);
  }
  GObject* chooser = shown->chooser.get();
  const bool dialog = shown->folderButton;
  gShown[key] = std::move(shown);
  if (dialog) gtk_widget_show(GTK_WIDGET(chooser));
  else gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void installChoosers(ui::BackendParts& parts) {
  gInstalled = true;
  parts.savePanelPresenter = [](const std::shared_ptr<ui::SavePanel>& panel) { present(panel); };
}

void uninstallChoosers() {
  while (!gShown.empty()) finish(gShown.begin()->first, std::nullopt);
  gInstalled = false;
}

}  // namespace platform::desktop::detail

namespace platform::desktop {
size_t shownChoosers() { return detail::gShown.size(); }
}  // namespace platform::desktop

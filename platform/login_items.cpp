#include "platform/login_items.h"

#include <cstdlib>
#include <mutex>

#include "platform/log.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex gMutex;
std::unique_ptr<LoginItems> gShared;

fs::path runningProgram() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// One Exec argument: always quoted; inside quotes ", `, $ and \ take a backslash, and
// the string level doubles each backslash again. "%" is a field code, so it is doubled.
std::string quoteExecArgument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

LoginItems& LoginItems::shared() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gShared) gShared = std::make_unique<AutostartLoginItems>();
  return *gShared;
}

void LoginItems::setSharedForTesting(std::unique_ptr<LoginItems> items) {
  std::lock_guard<std::mutex> lock(gMutex);
  gShared = std::move(items);
}

AutostartLoginItems::AutostartLoginItems(fs::path program)
    : program_(program.empty() ? runningProgram() : std::move(program)) {}

fs::path AutostartLoginItems::entryPath() {
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/") / ".config";
  }
  return base / "autostart" / "orvane.desktop";
}

std::string AutostartLoginItems::entryText(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvane\n"
         "Comment=Voice mouse companion\n"
         "Exec=" + quoteExecArgument(program.string()) + "\n"
         "Icon=orvane\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n"
         "X-Orvane-Written=true\n";
}

bool AutostartLoginItems::isOwnEntry(const std::string& text) const {
  auto hasLine = [&text](const std::string& line) {
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
      if ((at == 0 || text[at - 1] == '\n') &&
          (at + line.size() == text.size() || text[at + line.size()] == '\n' || text[at + line.size()] == '\r'))
        return true;
    return false;
  };
  if (hasLine("X-Orvane-Written=true")) return true;
  // Entries from before the mark: this program's absolute path, quoted as entryText writes it.
  return !program_.empty() && program_.is_absolute() && hasLine("Exec=" + quoteExecArgument(program_.string()));
}

bool AutostartLoginItems::setEnabled(bool enabled) {
  const fs::path entry = entryPath();
  std::error_code ec;
  if (!enabled) {
    std::string text;
    if (!fs::exists(entry, ec)) return true;
    // An entry the user put there (a copy of the installed one) is theirs to remove.
    if (AppPaths::readFile(entry, text) && !isOwnEntry(text)) {
      WL_LOG("login item: %s was not written by Orvane and is left in place", entry.c_str());
      return true;
    }
    fs::remove(entry, ec);
    if (ec) {
      WL_LOG("login item: cannot remove %s: %s", entry.c_str(), ec.message().c_str());
      return false;
    }
    return true;
  }
  if (program_.empty() || !program_.is_absolute()) {
    WL_LOG("login item: the program's own path is unknown");
    return false;
  }
  if (!AppPaths::ensureDirectory(entry.parent_path())) {
    WL_LOG("login item: cannot create %s", entry.parent_path().c_str());
    return false;
  }
  if (!AppPaths::writeFileAtomically(entry, entryText(program_), 0644)) {
    WL_LOG("login item: cannot write %s", entry.c_str());
    return false;
  }
  return true;
}

bool AutostartLoginItems::isEnabled() const {
  std::string text;
  if (!AppPaths::readFile(entryPath(), text)) return false;
  // A user who switched the entry off in the desktop's settings keeps it, disabled.
  return text.find("X-GNOME-Autostart-enabled=false") == std::string::npos &&
         text.find("\nHidden=true") == std::string::npos;
}

bool LoginItemsModel::setEnabled(bool enabled) {
  ++calls;
  if (failNext) {
    failNext = false;
    return false;
  }
  enabled_ = enabled;
  return true;
}

}  // namespace platform

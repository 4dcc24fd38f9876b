// Where the application keeps its files.
//
// home:      $ORVANE_HOME, else $XDG_DATA_HOME/orvane (default ~/.local/share/orvane)
// documents: <home>/Documents ("Log", "Audio", "Download", the database); never ~/Documents
// config:    $ORVANE_HOME/config when ORVANE_HOME is set, else $XDG_CONFIG_HOME/orvane
//            (default ~/.config/orvane): the user defaults and the settings file
// resources: $ORVANE_RESOURCES, else "resources" next to the program, else
//            <prefix>/share/orvane/resources, else the source tree's resources
// The user's home is $HOME, else the password database's; with neither (or a relative
// one) home() and configDir() are empty and nothing is created: the program refuses
// to start rather than use a shared folder.
// The values are read from the environment at each call, so tests can move them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct AppPaths {
  static std::filesystem::path home();
  static std::filesystem::path documents();
  static std::filesystem::path configDir();
  static std::filesystem::path resources();
  // Creates the folder and each missing parent with mode 0700; true when it exists after.
  static bool ensureDirectory(const std::filesystem::path& dir);
  // Writes `data` atomically: a new temporary file in the same folder (never an
  // existing name or a link), fsync, rename.
  static bool writeFileAtomically(const std::filesystem::path& file, const std::string& data, int mode = 0600);
  // Removes the temporary files of `file` that writes of processes no longer
  // running left behind; answers how many.
  static size_t removeStaleTemporaries(const std::filesystem::path& file);
  static bool readFile(const std::filesystem::path& file, std::string& out);

  // Why the program cannot start: no home folder to keep its files in.
  static std::optional<std::string> homeProblem();
  // What is wrong with the resources folder (missing, unreadable), naming its path.
  static std::optional<std::string> resourcesProblem();
};

}  // namespace platform

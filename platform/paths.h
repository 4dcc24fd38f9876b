// Where the application keeps its files.
//
// home:      $ORVANE_HOME, else $XDG_DATA_HOME/orvane (default ~/.local/share/orvane)
// documents: <home>/Documents ("Log", "Audio", "Download", the database); never ~/Documents
// config:    $ORVANE_HOME/config when ORVANE_HOME is set, else $XDG_CONFIG_HOME/orvane
//            (default ~/.config/orvane): the user defaults and the settings file
// resources: $ORVANE_RESOURCES, else "resources" next to the program, else
//            <prefix>/share/orvane/resources, else the source tree's resources
// The values are read from the environment at each call, so tests can move them.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

struct AppPaths {
  static std::filesystem::path home();
  static std::filesystem::path documents();
  static std::filesystem::path configDir();
  static std::filesystem::path resources();
  // Creates the folder (and its parents) with mode 0700 when missing; true when it exists after.
  static bool ensureDirectory(const std::filesystem::path& dir);
  // Writes `data` atomically: temporary file in the same folder, fsync, rename.
  static bool writeFileAtomically(const std::filesystem::path& file, const std::string& data, int mode = 0600);
  static bool readFile(const std::filesystem::path& file, std::string& out);
};

}  // namespace platform

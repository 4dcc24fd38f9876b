// Spoken commands: the recognised text is matched against the user's voice keywords
// (table "FMDBCustomizeCmdList") and the installed applications (the desktop entries
// of the XDG application folders, once listed), and the first match is opened; when
// nothing matches or the match cannot be opened, the configured search engine is
// opened with the text. A keyword matches when the spoken text holds all of it.
// File and folder targets are opened through the "bookmark" kept in the user
// defaults under the target text (its path). A desktop entry or an executable is
// launched as a program through the workspace, never opened as a document and never
// through a shell. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/SearchCmdModel.h"
#include "platform/json.h"

class SearchCmdManager {
 public:
  static SearchCmdManager& sharedSearchCmdManager();

  void requestMatchingCmd(const std::string& text);
  // True when it tried to open the target.
  bool openFileWithCmdPath(const std::optional<std::string>& path, const std::string& cmdType);
  // The open panel as a sheet on the first window; the chosen "file://" address with flag 1.
  void openFileCallback(std::function<void(int, const std::string&)> callback);
  // Key function 33: the file chosen for the M key.
  void openFile();
  // Lists the desktop entries on the global queue; the page entries go to the callback there.
  void getinstalledAppList(std::function<void(const platform::json&)> callback);
  void requestCreateMyAppListCmd(const SearchCmdModel& entry);
  std::optional<std::vector<SearchCmdModel>> myApplist() const;

  // The web-search address: the engine prefix (http or https only) and the text as
  // a percent-encoded query component; absent for any other prefix.
  static std::optional<std::string> searchAddress(const std::string& engine, const std::string& words);
  // Removes spaces, line ends and tabs, then percent-encodes for a URL query.
  static std::string encodingStringOfUrl(const std::string& text);
  // Percent-encodes every character above U+4E00 and below U+9FFF (its UTF-8 bytes)
  // and every space ("%20"); everything else stays.
  static std::string isChinese(const std::string& text);

  // Shared with WLCmdService. The web address of a web target: "http://" in front
  // unless it has a web scheme, percent-encoded for a URL query.
  static std::string webAddress(const std::string& target);
  // The path the bookmark of a file or folder target resolves to; absent, logged
  // "!bookmarkData", when there is none.
  static std::optional<std::string> bookmarkPath(const std::string& target);
  // Opens a path: a desktop entry or an executable launches as a program, anything
  // else opens as a document or folder. False when it is missing or cannot be read.
  bool openPath(const std::filesystem::path& path);

  static constexpr const char* kTableName = "FMDBCustomizeCmdList";
  // A keyword's file target is kept under this prefix and its text, apart from every
  // other preference; an installed application's entry under its bare address.
  static constexpr const char* kBookmarkPrefix = "orvane.bookmark.";
  void resetForTesting();

 private:
  SearchCmdManager() = default;
  bool openLocalTarget(const std::string& target);
  mutable std::mutex mutex_;  // guards myApplist_, filled on the global queue
  std::optional<std::vector<SearchCmdModel>> myApplist_;
};

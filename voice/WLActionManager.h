// Actions on recognised text: pasting it into the front application (a synthesized
// Command+V or the mouse typing it), Return, Delete, lock screen, Command+Tab, the
// spoken-command matching and the relay translation. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/error.h"

class WLActionManager {
 public:
  // Puts the text on the pasteboard and pastes it by the output mode's path; with
  // isEnter a Return follows 0.5 s later. An empty text does nothing.
  static void copyAndPasteResult(const std::string& text, bool isBlueTooth, bool isEnter);
  // Translates through the maker's relay (the relay takes the text and the target).
  // `success` receives the translation only; a relay message or a failed request
  // goes to `failure`. An empty text calls neither. Callbacks on the main queue.
  static void requestTranslateText(const std::string& text, const std::string& fromLanguage,
                                   const std::string& toLanguage, std::function<void(const std::string&)> success,
                                   std::function<void(const platform::Error&)> failure = {});
  static void requestMatchingCmd(const std::optional<std::string>& text);
  static void sendEnterWithKeyBoard();
  static void sendDelWithKeyBoard();
  static void sendLockScreeenKeyBoard();
  static void sendWindowTabWithKeyBoard();
  static void simulateCommandTab();
  static void sendDelWithModeIsBlueTooth(bool isBlueTooth);
  static void sendEnterWithModeIsBlueTooth(bool isBlueTooth);
  static void changeDpi();
  static void searchButtonShortClickAction();
};

// The text selected in the front application, read by a copy key stroke.
class Selection {
 public:
  // The callback receives the pasteboard's text 1 s later, or nothing.
  static void getText(std::function<void(const std::optional<std::string>&)> callback);
};

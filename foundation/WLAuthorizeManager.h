// The five system permissions the application needs, by index: 0 Bluetooth,
// 1 microphone, 2 speech recognition, 3 accessibility, 4 screen recording (an index
// above 4 counts as granted and opens nothing). Checks only query the system's
// state: none posts input, and only the accessibility check may make the system
// show its own prompt. The permission page opens in one shared secondary web
// window, brought to the front on every request; windows, panes and sheets are
// opened on the main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/WLShellHooks.h"

class WLAuthorizeManager {
 public:
  static WLAuthorizeManager& sharedWLAuthorizeManager();
  // The permission page's window, made on first read (null without the shell).
  std::shared_ptr<WLSecondaryWebWindow> window();

  static bool checkSystemPermission(uint64_t index);
  static bool checkAllSystemPermission();
  static bool bleAuthorize();
  static bool microphoneAuthorize();
  static bool speechRecognitionAuthorize();
  static bool auxiliaryAuthorize();
  static bool isScreenRecordingAllowed();

  static void openAuthWebView();
  static void openSystemAuthority(uint64_t index);
  // Presses and releases the Help key (virtual key 114) once.
  static void openAuxiliaryAuthorize();

  static void requestSpeechRecognitionAuthorization();
  static void requestMicrophoneAuthorization();

  static void doNotHaveMicrophonePermission();
  static void showNoAllowRecognization();
  static void showAccessibilityStateCloseTips();

  // The settings pane address of the index, empty above 4.
  static std::string paneAddress(uint64_t index);
  static void resetForTesting();

 private:
  WLAuthorizeManager() = default;
  std::shared_ptr<WLSecondaryWebWindow> window_;
};

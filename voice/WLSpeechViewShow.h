// The speech overlay: a small dark strip with the icon of the kind of voice input,
// its prompt text and an image that follows the audio level. One instance; every
// operation but showSpeechView may be called from any thread and does its work on
// the main thread (posted, in call order, when called elsewhere).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/runloop.h"

class WLSpeechViewShow {
 public:
  static WLSpeechViewShow& sharedWLSpeechViewShow();

  // Kind 0 speech language, 1 voice search, 2 voice translation. Main thread only.
  void showSpeechView(uint64_t kind);
  void showSpeechView(const std::string& text, int64_t type, int32_t bleEvent);
  void changeVolumeLevel(int32_t level);
  void dismissWithFinishString(const std::string& text) { dismissWithFinishString(text, 0.5); }
  void dismissWithFinishString(const std::string& text, double delayTime);
  void dismissSpeechView();
  void dismissSpeechView(double delay);
  void changePromptString(const std::string& text);
  void changePromptImgByType(int64_t type);

  // "vol_0" up to level 20, else "vol_<level / 10>".
  static std::string volumeImageName(int32_t level);
  static std::string iconImageName(uint64_t kind);
  static std::string promptText(uint64_t kind);

  // What a user could see.
  bool isShown() const;
  std::string tipImageName() const;
  std::string tipText() const;
  std::string volumeImage() const;
  bool hasPendingHide() const;

  void resetForTesting();

 private:
  WLSpeechViewShow() = default;
  void onMain(platform::Task task);
  void dismiss();
  void scheduleHide(double delay);

  // Main thread only.
  bool shown_ = false;
  std::string tipImage_;
  std::string tipText_;
  std::string volumeImage_;
  platform::Token timer;
};

// The speech overlay: a small dark floating strip with the icon of the kind of voice
// input, its prompt text and an image that follows the audio level. One instance;
// the panel and its views are made on first use and kept; hiding orders the panel
// out. Every operation but showSpeechView may be called from any thread and does its
// work on the main thread (posted, in call order, when called elsewhere).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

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
  platform::ui::Point getGlobalMouseLocation() const;
  platform::ui::Point getGlobalKeyboardLocation() const;

  // "vol_0" up to level 20, else "vol_<level / 10>".
  static std::string volumeImageName(int32_t level);
  static std::string iconImageName(uint64_t kind);
  static std::string promptText(uint64_t kind);

  // The panel and views (made on first use; main thread).
  std::shared_ptr<platform::ui::Panel> speechWindow();
  std::shared_ptr<platform::ui::ImageView> tipImageView();
  std::shared_ptr<platform::ui::ImageView> volumeView();
  std::shared_ptr<platform::ui::TextField> tipTextView();

  // What a user could see (main thread).
  bool isShown() const;
  std::string tipImageName() const { return tipImageName_; }
  std::string tipText() const;
  std::string volumeImage() const { return volumeImageName_; }
  bool hasPendingHide() const { return static_cast<bool>(timer); }

  void resetForTesting();

 private:
  WLSpeechViewShow() = default;
  void onMain(platform::Task task);
  void dismiss();
  void scheduleHide(double delay);
  void setTipImage(const std::string& name);
  void setTipText(const std::string& text);
  void makeViews();

  // Main thread only.
  std::shared_ptr<platform::ui::Panel> speechWindow_;
  std::shared_ptr<platform::ui::ImageView> tipImageView_;
  std::shared_ptr<platform::ui::ImageView> volumeView_;
  std::shared_ptr<platform::ui::TextField> tipTextView_;
  std::string tipImageName_;
  std::string volumeImageName_;
  platform::Token timer;
};

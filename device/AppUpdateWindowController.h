// The small window that offers the connected mouse a newer firmware and runs the
// update. It picks the update-list entry for the connected model that is newer
// than the mouse's firmware, downloads its file into Documents/Audio, and on the
// user's confirmation hands the file to the firmware update engine over Bluetooth
// LE or USB, showing the engine's progress.
//
// No update starts without a complete, plausible image on disk: a download that
// failed, is still running or was cut short is never flashed. The answer routes
// it sets on the links are removed when the update ends, however it ends, and
// "升级完成" shows only once the mouse has answered the reboot command.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/OTAManagerTest.h"
#include "platform/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

// A determinate progress bar; the value is in percent.
class AppUpdateProgressIndicator : public platform::ui::View {
 public:
  using View::View;
  double minValue = 0;
  double maxValue = 100;
  double doubleValue = 0;
};

class AppUpdateWindowController : public platform::ui::WindowController,
                                  public OTAManagerTestDelegate,
                                  public std::enable_shared_from_this<AppUpdateWindowController> {
 public:
  static constexpr const char* kCancelKey = "ISCANCEL_OTAUPDATE";

  // The window the new window is centred on (the home window); none centres it on
  // the screen.
  static std::function<std::shared_ptr<platform::ui::Window>()> homeWindow;

  static std::shared_ptr<AppUpdateWindowController> create();
  ~AppUpdateWindowController() override;

  void init_ui();
  void refreshUI();
  void saveFile();
  void updateAction(const void* sender = nullptr);
  void usbOtaUpdata();
  void cancelAction(const void* sender = nullptr);

  void onOTAUpdateStart(OTAManagerTest& engine) override;
  void onOTAUpdateStatusDidChange(OTAManagerTest& engine, float progress) override;
  void onOTAUpdateStatusCompletion(OTAManagerTest& engine) override;
  void onOTAUpdateStatusFailure(OTAManagerTest& engine, const platform::Error& error) override;

  // Controls (the window's view tree owns them).
  std::shared_ptr<platform::ui::View> bgView;
  std::weak_ptr<platform::ui::TextField> titleLab, nowLab, nowNumLab, currentLab, currentNumLab, progressLab;
  std::weak_ptr<AppUpdateProgressIndicator> progressV;
  std::weak_ptr<platform::ui::Button> sureBtn, cancelBtn;

  const std::optional<std::string>& url() const { return url_; }
  const std::optional<std::string>& filePath() const { return filePath_; }
  // The file at filePath() is complete and may be flashed.
  bool fileReady() const { return fileReady_; }

 protected:
  std::shared_ptr<platform::ui::Window> loadWindow() override;
  void windowDidLoad() override;

 private:
  AppUpdateWindowController();
  // The image to flash, or none (logged) when there is no complete one.
  std::optional<std::vector<uint8_t>> readyImage() const;
  void setUpdateRoutesEnded();

  std::optional<std::string> url_;
  std::optional<std::string> filePath_;
  bool fileReady_ = false;
  std::optional<std::string> downloading_;  // path of the download in flight
  std::vector<platform::NotificationCenter::ObserverId> observers_;
};

// The program: sets up logging, runs the main run loop, and ends cleanly on
// SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "config/CloudFileManager.h"
#include "config/PPStartupRequests.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/DeviceLinkStartup.h"
#include "device/UsbManager.h"
#include "platform/audio/pulse_audio_input.h"
#include "platform/desktop/desktop.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/runloop.h"
#include "shell/AppOtherSettingWindow.h"
#include "voice/VoicePressEvents.h"

int main(int argc, char** argv) {
  // Block the stop signals in every thread; one thread waits for them and posts the stop.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  platform::RunLoop& loop = platform::RunLoop::main();
  loop.bindToCurrentThread();

  std::thread([stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    platform::MainQueue::post([sig] {
      WL_LOG("signal %d: quitting", sig);
      platform::RunLoop::main().stop();
    });
  }).detach();

  auto logPath = platform::log::redirectToDocuments(platform::Clock::unixNow(),
                                                     !platform::log::standardOutputIsTerminal());
  WL_LOG("Orvane started; log file %s", logPath ? logPath->c_str() : "(none)");
  WL_LOG("resources %s", platform::AppPaths::resources().c_str());

  // A display gives the desktop backend; `--headless` or no display keeps the UI model.
  platform::desktop::installBackend(argc, argv);

  // The permission checks open their page through the shell's secondary web window.
  AppOtherSettingWindow::installFoundationHooks();

  // The computer's microphone through the sound server.
  platform::installSystemAudioInput();

  // Key presses of the mouse drive the voice coordinator, its overlay and the key actions.
  VoicePressEvents::install();

  // Reachability into the run-time state.
  platform::Reachability::shared().addListener(
      [](platform::Reachability::Status s) { WLUserInfoData::sharedWLUserInfoData().setNetStatus(s); });
  platform::Reachability::shared().startMonitoring();

  // Server selection: probe, OCR token and language tables, then the device links.
  PPStartupRequests::nodeServerSelection([] {
    startDeviceLinks();
    CloudFileManager::deviceIdentity = [] {
      auto ref = UsbManager::sharedUsbManager().deviceRef();
      return CloudFileManager::DeviceIdentity{BluetoothService::sharedManager().uuid(), ref ? ref->vendorID() : uint16_t{0},
                                              ref ? ref->productID() : uint16_t{0}};
    };
  });

  loop.run();
  WL_LOG("Orvane stopped");
  return 0;
}

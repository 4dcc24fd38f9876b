// The program: binds the main run loop, hands start-up to AppDelegate and runs the
// loop until the status menu's quit item, SIGINT or SIGTERM ends it.
//
// "orvane --headless", or a session with no display, runs everything on the UI
// model: nothing is drawn, and the steps log what would be shown.
#include <pthread.h>
#include <signal.h>
#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/espeak_speech_synthesizer.h"
#include "platform/audio/pulse_audio_input.h"
#include "platform/desktop/loader/loader.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "shell/AppDelegate.h"

int main(int argc, char** argv) {
  if (auto problem = platform::AppPaths::homeProblem()) {
    std::fprintf(stderr, "Orvane: %s\n", problem->c_str());
    return 1;
  }

  // Block the stop signals in every thread we start; one thread waits for them and
  // posts the stop. Threads that libraries start while loading (the script engine's
  // memory scavenger) do not block them, so the handler passes the signal on through
  // a pipe to that thread, whichever thread it lands on.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  static int stopPipe[2] = {-1, -1};
  if (pipe(stopPipe) != 0) {
    std::perror("Orvane: pipe");
    return 1;
  }
  struct sigaction onStop {};
  onStop.sa_handler = [](int sig) {
    const unsigned char b = static_cast<unsigned char>(sig);
    ssize_t ignored = write(stopPipe[1], &b, 1);
    (void)ignored;
  };
  sigemptyset(&onStop.sa_mask);
  sigaction(SIGINT, &onStop, nullptr);
  sigaction(SIGTERM, &onStop, nullptr);

  platform::RunLoop& loop = platform::RunLoop::main();
  loop.bindToCurrentThread();

  std::vector<std::string> arguments(argv, argv + argc);
  auto delegate = std::make_shared<AppDelegate>(arguments);

  std::thread([stopSignals] {
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    unsigned char b = 0;
    while (read(stopPipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    const int sig = b;
    platform::MainQueue::post([sig] {
      WL_LOG("signal %d: quitting", sig);
      if (auto d = AppDelegate::shared()) d->exitApp();
      else platform::RunLoop::main().stop();
    });
  }).detach();

  // A display gives the desktop backend; `--headless` or no display keeps the UI model.
  const bool desktop = platform::desktop_loader::installBackend(argc, argv);
  platform::MainQueue::post([delegate, desktop] {
    delegate->applicationDidFinishLaunching();
    WL_LOG("%s", desktop ? "running on the desktop" : "running on the UI model (headless)");
    // The computer's microphone through the sound server (logged into the log file).
    const auto soundServer = platform::installSystemAudioInput();
    // The result panel's speech output: espeak-ng through the same sound server.
    platform::installSystemSpeechSynthesizer(soundServer);
    WL_LOG("resources %s", platform::AppPaths::resources().c_str());
    if (auto problem = platform::AppPaths::resourcesProblem()) WL_LOG("%s", problem->c_str());
  });

  loop.run();
  WL_LOG("Orvane stopped");
  return 0;
}

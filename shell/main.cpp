// The program: reads its options, keeps to one instance, binds the main run loop,
// hands start-up to AppDelegate and runs the loop until the status menu's quit
// item, SIGINT or SIGTERM ends it.
//
// "orvane --headless", or a session with no display, runs everything on the UI
// model: nothing is drawn, and the steps log what would be shown. A second start
// hands over to the first (which shows its home window) and exits 0.
#include <pthread.h>
#include <signal.h>
#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/espeak_speech_synthesizer.h"
#include "platform/audio/pulse_audio_input.h"
#include "config/StatisticManager.h"
#include "platform/child_question.h"
#include "platform/desktop/loader/loader.h"
#include "platform/instance.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "shell/AppDelegate.h"

namespace {

constexpr const char* kUsage =
    "Usage: orvane [--headless] [--help] [--version]\n"
    "\n"
    "  --headless  run on the UI model: nothing is drawn, each start-up step logs\n"
    "              what it would show (also the case without a display)\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Orvane runs once per user (per ORVANE_HOME when that is set): a second start\n"
    "asks the running one to show its home window and exits.\n";

enum class Options { run, help, version, unknown };

Options readOptions(int argc, char** argv, std::string& unknown) {
  Options result = Options::run;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i] ? argv[i] : "";
    if (std::strcmp(a, "--headless") == 0) continue;
    if (std::strcmp(a, "--help") == 0) {
      if (result == Options::run) result = Options::help;
    } else if (std::strcmp(a, "--version") == 0) {
      if (result == Options::run) result = Options::version;
    } else {
      unknown = a;
      return Options::unknown;
    }
  }
  return result;
}

// A later start asked this one to show itself.
void reopenFromAnotherStart() {
  if (auto d = AppDelegate::shared()) d->reopen();
  else WL_LOG("reopen before start-up: ignored");
}

}  // namespace

int main(int argc, char** argv) {
  // A child this program started to answer a question: it answers and ends.
  platform::child_question::serveIfAsked(argc, argv);
  // The options start nothing: no log file, no window, no lock.
  std::string unknown;
  switch (readOptions(argc, argv, unknown)) {
    case Options::help:
      std::fputs(kUsage, stdout);
      return 0;
    case Options::version:
      std::printf("orvane %s\n", StatisticManager::appVersion().c_str());
      return 0;
    case Options::unknown:
      std::fprintf(stderr, "orvane: unknown option '%s'\n\n%s", unknown.c_str(), kUsage);
      return 2;
    case Options::run:
      break;
  }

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

  // One instance: on the desktop the session-bus name, and in every case the lock (so
  // a headless start finds a desktop one too). A later start hands over and ends here.
  const bool wantsDesktop = platform::desktop_loader::wantsDesktop(argc, argv);
  const std::string busName = platform::instance::busName();
  if (wantsDesktop) {
    switch (platform::desktop_loader::claimBusName(busName, reopenFromAnotherStart)) {
      case platform::desktop_loader::BusClaim::handedOver:
        WL_LOG("Orvane is already running: it shows its home window (session bus %s)", busName.c_str());
        return 0;
      case platform::desktop_loader::BusClaim::unreachable:
        std::fprintf(stderr, "Orvane: another instance owns %s but does not answer\n", busName.c_str());
        return 1;
      case platform::desktop_loader::BusClaim::owned:
      case platform::desktop_loader::BusClaim::unavailable:
        break;
    }
  }
  switch (platform::instance::claimLock(reopenFromAnotherStart)) {
    case platform::instance::Claim::handedOver:
      platform::desktop_loader::releaseBusName();
      WL_LOG("Orvane is already running: it shows its home window (lock in %s)",
             platform::instance::lockFolder().c_str());
      return 0;
    case platform::instance::Claim::unreachable:
      platform::desktop_loader::releaseBusName();
      std::fprintf(stderr, "Orvane: another instance holds the lock in %s but does not answer\n",
                   platform::instance::lockFolder().c_str());
      return 1;
    case platform::instance::Claim::first:
      break;
  }

  std::vector<std::string> arguments(argv, argv + argc);
  auto delegate = std::make_shared<AppDelegate>(arguments);
  delegate->services.releaseInstance = [] {
    platform::desktop_loader::releaseBusName();
    platform::instance::releaseLock();
  };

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
  // Without the desktop's main loop nobody would answer the bus: the lock road stays.
  if (!desktop) platform::desktop_loader::releaseBusName();
  platform::MainQueue::post([delegate, desktop] {
    // The audio backends come first: start-up asks for the microphone permission, which
    // the sound server's backend answers. The server is asked off the start road; the
    // result panel's speech output (espeak-ng through the same server) follows there.
    platform::installSystemAudioInput([](const platform::PulseAudioInputBackend::ServerInfo& soundServer) {
      platform::installSystemSpeechSynthesizer(soundServer);
      if (!soundServer.reachable) WL_LOG("sound server: none (%s)", soundServer.error.c_str());
      else WL_LOG("sound server: %d capture source(s)", soundServer.captureSources);
    });
    delegate->applicationDidFinishLaunching();
    WL_LOG("%s", desktop ? "running on the desktop" : "running on the UI model (headless)");
    WL_LOG("resources %s", platform::AppPaths::resources().c_str());
    if (auto problem = platform::AppPaths::resourcesProblem()) WL_LOG("%s", problem->c_str());
  });

  loop.run();
  platform::desktop_loader::releaseBusName();
  platform::instance::releaseLock();
  WL_LOG("Orvane stopped");
  return 0;
}

// The offline recognizer (PocketSphinx, packaged English model) on the voice road:
// - BM_EnglishInputMainThread: a 30 s English voice input from the computer's
//   microphone held on the voice key of the simulated receiver; prints the longest
//   main-thread task while the audio arrives and until the text is pasted. Goal: under 5 ms.
// - BM_DecoderRealTimeFactor: the same 30 s handed to a recognizer at once; prints the
//   decoder's wall time over the audio's length (model loading included).
// The speech is made by espeak-ng and sox, which must be installed.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "device/UsbManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/hid/sim_hid.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "platform/ui/event.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/workspace.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLSystemAsrService.h"

namespace {

using Clock = std::chrono::steady_clock;
auto& loop() { return platform::RunLoop::main(); }

std::vector<int16_t> thirtySeconds() {
  static std::vector<int16_t> samples;
  if (!samples.empty()) return samples;
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-bench-speech-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string text =
      "the weather is nice today. I would like a cup of coffee. what time is it. please call my mother. "
      "open the door please. we will meet at the station tomorrow morning. the meeting starts at ten. "
      "send the report to the office. turn off the lights in the kitchen. read me the news.";
  const std::string command = "espeak-ng -v en-us+klatt -w '" + (dir / "a.wav").string() + "' '" + text +
                              "' && sox '" + (dir / "a.wav").string() + "' -r 16000 -c 1 -b 16 '" +
                              (dir / "b.wav").string() + "'";
  if (std::system(command.c_str()) == 0) {
    auto read = platform::audio::readWav(dir / "b.wav");
    while (read && !read->empty() && samples.size() < 30 * 16000) samples.insert(samples.end(), read->begin(), read->end());
    samples.resize(std::min<size_t>(samples.size(), 30 * 16000));
  }
  std::filesystem::remove_all(dir);
  return samples;
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  char dir[] = "/tmp/orvane-bench-XXXXXX";
  if (mkdtemp(dir)) setenv("ORVANE_HOME", dir, 1);
  const bool showLog = getenv("ORVANE_BENCH_LOG") != nullptr;
  platform::log::setSink([showLog](const std::string& line, const std::string&) {
    if (showLog) std::fputs(line.c_str(), stderr);
  });
  loop().bindToCurrentThread();
  platform::Clock::setVirtual(true);
  platform::GlobalQueue::setRunOnMainForTesting(false);
  platform::ui::Workspace::shared().setLaunchesProcesses(false);
  LanguageManger::sharedLanguageManger().setOutMode(1);
  LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
  VoicePressEvents::install();
  ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());
}

void BM_EnglishInputMainThread(benchmark::State& state) {
  setUp();
  const auto speech = thirtySeconds();
  if (speech.empty() || !WLSystemAsrService::isAvailable()) {
    state.SkipWithError("no speech (espeak-ng, sox) or no English model (pocketsphinx-en-us)");
    return;
  }
  simmouse::SimulatedMouse mouse{simmouse::Profile::newProtocolReceiver(0x1D5A)};
  simmouse::UsbReceiver usb{mouse};
  auto microphone = std::make_shared<platform::ScriptedAudioInputBackend>();
  platform::Settings::shared().setForTesting({{"usb", {{"receiverVendorId", "0x1d5a"}}}});
  platform::SimHidBus::shared().install();
  microphone->setScript({speech, true});
  platform::AudioInput::setBackend(microphone);
  usb.plugIn();
  UsbManager::sharedUsbManager();
  loop().advance(5.0);
  platform::json description = {{"buttons", platform::json::array()}};
  for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
    description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
  DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
  MKeyManager::sharedMKeyManager().setVoiceKeyLong(7);
  auto& coordinator = AudioMonitorServiceManger::sharedAudioMonitorServiceManger();
  int64_t longest = 0;
  for (auto _ : state) {
    platform::ui::Pasteboard::general().setString("");
    mouse.sendKeyCode(0x21);
    loop().takeLongestTaskNanos();
    loop().setMeasuresTasks(true);
    // The audio at its own pace: 30 s of the virtual clock over 30 s of wall time,
    // so the decoder runs beside the main thread as it would for a user.
    const auto start = Clock::now();
    for (int step = 1; step <= 1500; ++step) {
      loop().advance(0.02);
      while (Clock::now() - start < std::chrono::milliseconds(20 * step)) loop().runUntil([] { return false; }, 0.005);
    }
    mouse.sendKeyCode(0x22);
    loop().advance(0.03);
    loop().runUntil([&] { return !coordinator.isRunning(); }, 60.0);
    loop().setMeasuresTasks(false);
    longest = std::max(longest, loop().takeLongestTaskNanos());
  }
  const auto pasted = platform::ui::Pasteboard::general().string().value_or("");
  std::printf("30 s English input: longest main-thread task %.3f ms (goal under 5 ms); pasted %zu words\n",
              longest / 1e6, static_cast<size_t>(std::count(pasted.begin(), pasted.end(), ' ') + !pasted.empty()));
  state.counters["longest_main_task_ms"] = longest / 1e6;
  usb.unplug();
  loop().advance(2.0);
  platform::AudioInput::setBackend(nullptr);
}

void BM_DecoderRealTimeFactor(benchmark::State& state) {
  setUp();
  const auto speech = thirtySeconds();
  if (speech.empty() || !platform::SpeechRecognizer::isAvailableForLocale("en_us")) {
    state.SkipWithError("no speech or no English model");
    return;
  }
  double factor = 0;
  for (auto _ : state) {
    platform::SpeechRecognizer recognizer("en_us");
    auto request = std::make_shared<platform::SpeechRecognitionRequest>();
    bool done = false;
    const auto start = Clock::now();
    recognizer.recognitionTaskWithRequest(request, [&](const auto& result, const auto& error) {
      if (error || (result && result->isFinal)) done = true;
    });
    request->appendPcm(speech);
    request->endAudio();
    loop().runUntil([&] { return done; }, 120.0);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    factor = took / (speech.size() / 16000.0);
  }
  std::printf("decoder real-time factor %.2f (%.1f s of audio, model loading included)\n", factor,
              speech.size() / 16000.0);
  state.counters["real_time_factor"] = factor;
}

BENCHMARK(BM_EnglishInputMainThread)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecoderRealTimeFactor)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

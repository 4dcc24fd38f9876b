// The system recognizer on PocketSphinx with the packaged English model: English
// speech (synthesised by espeak-ng, resampled to 16 kHz by sox) held on the voice key
// of the simulated mouse (its own audio, the microphone's tap, a real PulseAudio
// server's source) gives partials while the key is held and pastes the final text;
// silence recognises nothing; a missing or broken model leaves the road to the
// fallback with one log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/pulse_audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "tests/platform/pulse_server.h"
#include "tests/support/resets/voice.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"
#include "voice/AsrSupport.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/SpeechParsingManager.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLSystemAsrService.h"

using namespace platform;
using namespace platform::ui;

namespace {

constexpr uint16_t kReceiverVid = 0x1D5A;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// Word edits (substitutions, insertions, deletions) from reference to hypothesis.
size_t wordEdits(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
  std::vector<size_t> row(hyp.size() + 1);
  for (size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= ref.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= hyp.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[hyp.size()];
}

// English speech at 16 kHz mono 16-bit, as a mouse would send it.
std::vector<int16_t> speech(const std::string& sentence, const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvane-speech-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto raw = dir / (name + "-22k.wav");
  const auto wav = dir / (name + ".wav");
  // The sentences are the test's own words, never outside input.
  // The Klatt variant of the American voice; the default one loses most words in the decoder.
  const std::string command = "espeak-ng -v en-us+klatt -w '" + raw.string() + "' '" + sentence + "' && sox '" +
                              raw.string() + "' -r 16000 -c 1 -b 16 '" + wav.string() + "' pad 0.3 0.3";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  auto samples = audio::readWav(wav);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(samples) << wav;
  return samples.value_or(std::vector<int16_t>{});
}

class OfflineRecognizer : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    rig.emplace(simmouse::ReceiverRig::Options{.usb = {{"receiverVendorId", "0x1d5a"}}});  // no service configured
    LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
    LanguageManger::sharedLanguageManger().setOutMode(1);
    WLSystemAsrService::clearAvailableForTesting();  // the model files answer
    SpeechRecognizer::setBackend(nullptr);  // PocketSphinx
    VoicePressEvents::install();
    ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());
    microphone = std::make_shared<ScriptedAudioInputBackend>();
    microphone->setScript({{}, true});
    AudioInput::setBackend(microphone);
  }
  void TearDown() override {
    WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();
    WLSystemAsrService::setAvailableForTesting(false);
    SpeechRecognizer::resetForTesting();
    PressEventManager::sharedPressEventManager().setVoice(nullptr);
    PressEventManager::sharedPressEventManager().setActions(nullptr);
    rig->unplug();
    mouse.reset();
    rig.reset();
    testenv::resetPlatform();
    AudioInput::setBackend(nullptr);
    ::unsetenv("PULSE_SERVER");
  }
  void connectMouse(simmouse::Link link) {
    mouse = std::make_unique<simmouse::SimulatedMouse>(
        link == simmouse::Link::usb ? simmouse::Profile::newProtocolReceiver(kReceiverVid) : simmouse::Profile::bleFff0());
    rig->plugIn(*mouse, link);
    testenv::advance(5.0);
    platform::json description = {{"buttons", platform::json::array()}};
    for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
      description["buttons"].push_back({{"name", key}, {"long_default", 7}, {"short_default", 11}});
    DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
    MKeyManager::sharedMKeyManager().setVoiceKeyLong(7);
  }
  void key(uint8_t code) {
    mouse->sendKeyCode(code);
    testenv::advance(0.03);
  }
  static SpeechParsingManager& panel() { return SpeechParsingManager::sharedSpeechParsingManager(); }
  static AudioMonitorServiceManger& coordinator() { return AudioMonitorServiceManger::sharedAudioMonitorServiceManger(); }

  // Holds the voice key over the samples (from the mouse over Bluetooth LE, from the
  // computer's microphone over the receiver) and releases it; returns the pasted text
  // and whether a partial was shown while the key was held.
  std::pair<std::string, bool> holdSpeakRelease(const std::vector<int16_t>& samples, bool awaitPartial = true) {
    Pasteboard::general().setString("before");
    if (!rig->ble) microphone->setScript({samples, true});  // the tap plays it from its start
    key(0x21);
    EXPECT_TRUE(coordinator().isRunning());
    const double seconds = samples.size() / 16000.0;
    if (rig->ble) mouse->speak(samples);
    for (double t = 0; t < seconds + 0.3; t += 0.1) testenv::advance(0.1);
    // Decoding runs at its own pace: wait (bounded) for a partial while the key is held.
    const bool partial = awaitPartial && RunLoop::main().runUntil(
                                                 [] { return !panel().textView->string().empty(); }, 30.0);
    const std::string shown = panel().textView->string();
    key(0x22);
    EXPECT_TRUE(RunLoop::main().runUntil([] { return !coordinator().isRunning(); }, 30.0));
    testenv::advance(0.6);
    if (!shown.empty()) std::printf("partial while held: \"%s\"\n", shown.c_str());
    const std::string pasted = Pasteboard::general().string().value_or("");
    return {pasted, partial};
  }

  std::shared_ptr<ScriptedAudioInputBackend> microphone;
  std::optional<simmouse::ReceiverRig> rig;
  std::unique_ptr<simmouse::SimulatedMouse> mouse;
};

// Decoding speech in a sanitizer build takes minutes; the plain build runs these.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_SPEECH_UNDER_SANITIZERS() GTEST_SKIP() << "speech decoding is checked in the plain build"
#else
#define SKIP_SPEECH_UNDER_SANITIZERS() (void)0
#endif

}  // namespace

TEST_F(OfflineRecognizer, EnglishSpeechIsRecognisedOfflineAndPasted) {
  SKIP_SPEECH_UNDER_SANITIZERS();
  ASSERT_TRUE(WLSystemAsrService::isAvailable()) << "the packaged English model (pocketsphinx-en-us) is missing";
  struct Case {
    simmouse::Link link;
    const char* sentence;
  };
  const Case cases[] = {{simmouse::Link::ble, "open the door please"},
                        {simmouse::Link::ble, "the weather is nice today"},
                        {simmouse::Link::usb, "I would like a cup of coffee"}};
  size_t edits = 0, spoken = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.sentence);
    if (i == 0 || c.link != cases[i - 1].link) {
      rig->unplug();
      mouse.reset();
      connectMouse(c.link);
    }
    const auto samples = speech(c.sentence, "s" + std::to_string(i));
    ASSERT_FALSE(samples.empty());
    const auto [pasted, partial] = holdSpeakRelease(samples);
    EXPECT_TRUE(partial) << "no partial while the key was held";
    EXPECT_NE(pasted, "before") << "nothing pasted";
    const auto ref = words(c.sentence);
    const size_t e = wordEdits(ref, words(pasted));
    std::printf("spoken \"%s\" (%s), pasted \"%s\": %zu word errors of %zu\n", c.sentence,
                c.link == simmouse::Link::ble ? "mouse" : "microphone", pasted.c_str(), e, ref.size());
    edits += e;
    spoken += ref.size();
  }
  const double wer = static_cast<double>(edits) / spoken;
  std::printf("word error rate %.0f %% (%zu of %zu words)\n", wer * 100, edits, spoken);
  // Measured 50-56 % here: the mouse's 32-byte SBC frames cost the first two sentences most
  // of their words, the microphone's sentence comes through whole.
  EXPECT_LE(wer, 0.7);
  EXPECT_FALSE(testenv::logContains("speech model"));
}

TEST_F(OfflineRecognizer, SilenceRecognisesNothingAndEndsCleanly) {
  SKIP_SPEECH_UNDER_SANITIZERS();
  connectMouse(simmouse::Link::ble);
  const auto [pasted, partial] = holdSpeakRelease(audio::constant(0, 1.5), false);
  EXPECT_FALSE(partial);
  EXPECT_EQ(pasted, "before");
  EXPECT_TRUE(KeyEventPoster::posted().empty());
  EXPECT_FALSE(coordinator().isRunning());
  EXPECT_EQ(SpeechRecognizer::madeForTesting(), std::vector<std::string>{"en_us"});
}

TEST_F(OfflineRecognizer, AMissingOrBrokenModelIsLoggedOnceAndTheUserIsTold) {
  const auto dir = testenv::home() / "model";
  struct Case {
    const char* name;
    bool packaged;   // the packaged folder is missing (else speech.modelPath is broken)
    const char* log;
  };
  const Case cases[] = {{"no packaged model", true, "no offline English speech model"},
                        {"a broken model folder", false, "could not be loaded"}};
  connectMouse(simmouse::Link::ble);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechRecognizer::resetForTesting();
    SpeechRecognizer::setBackend(nullptr);
    testenv::clearLog();
    if (c.packaged) {
      SpeechRecognizer::setPackagedModelDirForTesting(dir / "absent");
    } else {
      // The right names with wrong content; the packaged model is missing as well.
      SpeechRecognizer::setPackagedModelDirForTesting(dir / "absent");
      std::filesystem::create_directories(dir / "broken" / "acoustic-model");
      for (const char* f : {"acoustic-model/mdef", "acoustic-model/means", "acoustic-model/variances",
                            "acoustic-model/transition_matrices", "language-model.lm.bin", "dictionary.dict"})
        std::ofstream(dir / "broken" / f) << "not a model\n";
      Settings::shared().setForTesting(
          {{"usb", {{"receiverVendorId", "0x1d5a"}}}, {"speech", {{"modelPath", (dir / "broken").string()}}}});
    }
    for (int input = 0; input < 2; ++input) {
      key(0x21);
      ASSERT_TRUE(coordinator().isRunning());
      mouse->speak(simmouse::tone(440, 0.5));
      testenv::advance(0.6);
      key(0x22);
      ASSERT_TRUE(RunLoop::main().runUntil([] { return !coordinator().isRunning(); }, 30.0));
      testenv::advance(0.6);
    }
    // After the broken model failed once, the next input is told, like a missing model.
    EXPECT_EQ(panel().textView->string(), AsrSupport::notSetUpNotice());
    size_t lines = 0;
    for (const auto& m : testenv::logMessages()) lines += m.find(c.log) != std::string::npos;
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(WLSystemAsrService::isAvailable());
  }
}

TEST_F(OfflineRecognizer, EnglishSpeechThroughThePulseAudioTap) {
  SKIP_SPEECH_UNDER_SANITIZERS();
  // A private server whose only capture source plays what the test writes into its pipe.
  const auto fifo = testenv::home() / "speech.fifo";
  pulsetest::PulseServer server;
  std::string why;
  if (!server.start({"module-pipe-source source_name=speech file=" + fifo.string() +
                     " format=s16le rate=16000 channels=1"},
                    &why))
    GTEST_SKIP() << "no PulseAudio server for this test: " << why;
  AudioInput::setBackend(std::make_shared<PulseAudioInputBackend>());
  connectMouse(simmouse::Link::usb);
  const std::string sentence = "I would like a cup of coffee";
  auto samples = speech(sentence, "tap");
  ASSERT_FALSE(samples.empty());
  samples.resize(samples.size() + 8000);  // half a second of silence after it
  Pasteboard::general().setString("before");
  key(0x21);
  ASSERT_TRUE(coordinator().isRunning());
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << fifo;
  std::thread writer([&] {
    const auto bytes = audio::pcmBytes(samples);
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  });
  const bool partial = RunLoop::main().runUntil([] { return !panel().textView->string().empty(); }, 30.0);
  writer.join();
  // The server has read the pipe empty (the half second of silence covers its way on).
  EXPECT_TRUE(RunLoop::main().runUntil([&] {
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
  }, 10.0));
  key(0x22);
  ASSERT_TRUE(RunLoop::main().runUntil([] { return !coordinator().isRunning(); }, 30.0));
  testenv::advance(0.6);
  ::close(fd);
  const std::string pasted = Pasteboard::general().string().value_or("");
  const size_t e = wordEdits(words(sentence), words(pasted));
  std::printf("through the tap: spoken \"%s\", pasted \"%s\": %zu word errors of %zu\n", sentence.c_str(),
              pasted.c_str(), e, words(sentence).size());
  EXPECT_TRUE(partial);
  EXPECT_LE(e, 4u);  // measured 0 here
  server.stop();
  ::unsetenv("PULSE_SERVER");
}

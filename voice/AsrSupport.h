// What the further recognizers share: the engine type the coordinator chooses by,
// the device link's PCM consumer, the audio source of a voice input, and the query
// encoding of their addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "voice/WLAudioQueueCapture.h"

namespace AsrSupport {

// Engine types: 0 system recognizer, 1 online dictation, 2 transfer service
// relaying dictation ("XFWEBAPI"), 3 cloud speech SDK, 4 AIUI, 5 transfer service
// relaying AIUI ("XFAIUI").
constexpr int kEngineSystem = 0;
constexpr int kEngineDictation = 1;
constexpr int kEngineTransferDictation = 2;
constexpr int kEngineCloudSpeech = 3;
constexpr int kEngineAiui = 4;
constexpr int kEngineTransferAiui = 5;

// The setting "voice.engineType" when it holds one of the types above, else the
// speech language's engine (LanguageManger::getASRLanguageType).
int engineType();

// Whether the online dictation service has every setting it needs ("dictation.host",
// "dictation.appId", "dictation.apiKey", "dictation.apiSecret").
bool dictationConfigured();

// The notice that speech recognition is not set up, naming where to set it up (the
// settings file's "dictation" keys): one text in every string table, localised.
constexpr const char* kNotSetUpText =
    "语音识别未设置：请在设置文件 orvane.json 的 dictation 中填写 host、appId、apiKey 和 apiSecret";
std::string notSetUpNotice();
// Logs that speech recognition is not set up, with the settings file's path.
void logNotSetUp();

using PcmConsumer = std::function<void(const std::vector<uint8_t>& pcm, bool theLastPcmPack)>;
// Installs the one consumer of the device link's PCM, replacing the previous one.
void installDevicePcmConsumer(PcmConsumer consumer);
// Tests take the consumer instead; empty restores the device link.
void setDevicePcmInstallerForTesting(std::function<void(PcmConsumer)> installer);

// The mouse sends its own audio: over Bluetooth LE, or as the receiver's raw data.
bool audioFromDevice();

// The audio source of one voice input: the device link's PCM, or a microphone capture.
class AudioSource {
 public:
  using Chunk = std::function<void(const std::vector<uint8_t>& pcm)>;
  // The input begins: a capture left from the previous one stops.
  void open();
  // Takes the input's audio from the device link (a running capture stops) or the
  // microphone (a running capture is kept); nothing starts once the input has ended.
  void start(bool fromDevice, const Chunk& chunk);
  // The input ends: the capture stops.
  void close();

 private:
  void setOpen(bool open);  // and stops a running capture

  std::mutex mutex_;  // guards open_ and capture_
  bool open_ = false;
  std::unique_ptr<WLAudioQueueCapture> capture_;
};

// Writes the input's audio into the recording and measures its level.
void recordPcm(std::span<const uint8_t> pcm);

// Percent-encodes what a URL query does not allow (letters, digits and
// "!$&'()*+,-./:;=?@_~" stay).
std::string queryEncode(const std::string& text);
// Percent-encodes everything but letters, digits and "-._~": for one query value.
std::string queryValueEncode(const std::string& text);

}  // namespace AsrSupport

// The voice coordinator: runs one voice input from the key press to the action on
// its final text. It picks the recognizer, shows the panel, starts and completes
// the recording, shows the recognizer's reports and, once per voice input, on the
// final report after the key's release, runs the key function's action: paste,
// paste with Return, spoken command, chat-bot relay, or translation before pasting.
// Finals before the release (a connection change) only add text. Reports of an
// earlier voice input are dropped; when no final comes within kFinalTimeout of
// the release, the action runs on the text shown. A voice input for which no
// recognizer is set up shows the notice of AsrSupport::notSetUpNotice in the panel
// instead, records, and runs no action. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/runloop.h"
#include "voice/AudioAsrSuperService.h"

class SpeechParsingManager;

class AudioMonitorServiceManger : public std::enable_shared_from_this<AudioMonitorServiceManger> {
 public:
  static AudioMonitorServiceManger& sharedAudioMonitorServiceManger();

  void beginAsr();
  void endAsr();
  // A report of the voice input numbered `input` (any thread).
  void backAudioIdentificationText(uint64_t input, const std::string& text, AsrResultType withAsrType);
  void postNotification();

  bool isBluetooth = false;
  int32_t pressType = 0;
  int32_t keyType = 0;
  int64_t asrEngineType = 0;
  std::shared_ptr<AudioAsrSuperService> asrService;
  SpeechParsingManager* spManager = nullptr;
  int64_t startIndex = 0;

  static constexpr double kFinalTimeout = 10.0;
  // The number of the running (or last) voice input.
  uint64_t currentInput() const { return input_; }
  bool isRunning() const { return running_; }
  void resetForTesting();

  AudioMonitorServiceManger();  // use the shared instance

 private:
  void startSppeechRecognitionAction();
  // The engine for the speech language: the system recognizer's languages go to the
  // online dictation service while no system recognizer exists and it is configured.
  int recognizerType();
  void dealWithAsrResultWithasrResultType(AsrResultType type);
  void beginTranslators();
  void finish();

  uint64_t input_ = 0;
  bool running_ = false;  // between beginAsr and the action
  bool ended_ = false;    // the key was released
  bool notSetUp_ = false; // this input has no recognizer: the panel shows the notice
  platform::Token finalTimer_;
  bool loggedNoSystemRecognizer_ = false;
};

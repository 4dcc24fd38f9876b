// The contract every speech recognizer is driven through, and the kinds of its reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What the text of one report means; any other value is treated like 0.
using AsrResultType = int64_t;
constexpr AsrResultType AsrResultTypeNone = 0;     // nothing to show
constexpr AsrResultType AsrResultTypeReplace = 1;  // replaces the previous partial
constexpr AsrResultType AsrResultTypeAppend = 2;   // confirmed text to append
constexpr AsrResultType AsrResultTypeFinal = 3;    // the last piece of the voice input

class AudioAsrSuperServiceDelegate {
 public:
  virtual ~AudioAsrSuperServiceDelegate() = default;
  virtual void backAudioIdentificationText(const std::string& text, AsrResultType withAsrType) = 0;
};

class AudioAsrSuperService {
 public:
  virtual ~AudioAsrSuperService() = default;
  // Set by the coordinator before every voice input.
  std::shared_ptr<AudioAsrSuperServiceDelegate> delagate;

  // Main thread. Begin connects and streams; end sends the end marker, stops the
  // microphone and lets the service deliver the final result.
  virtual void beginAsrRecognition() {}
  virtual void endAsrRecognition() {}
};

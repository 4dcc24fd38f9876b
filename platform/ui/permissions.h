// System permission states of the UI model.
//
// Linux has no per-application gate for these, so the model answers granted
// (Bluetooth allowed always, microphone and speech recognition authorised, the
// process trusted for accessibility, screen recording allowed) until tests set
// other states. The values keep the original platform's numbering. The queries
// never prompt, except accessibilityTrusted(prompt: true), which records one
// system prompt when the process is not trusted. A request for microphone or speech
// recognition access settles a not-determined state with the answer the model's
// user gives (settable, yes by default) and reports on a global-queue thread, as
// the system does; a decided state is reported without a prompt.
#pragma once

#include <functional>

namespace platform::ui {

// CoreBluetooth-style authorisation.
enum class BluetoothAuthorization { notDetermined = 0, restricted = 1, denied = 2, allowedAlways = 3 };
// Capture-device authorisation (microphone).
enum class CaptureAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };
// Speech-recognizer authorisation.
enum class SpeechAuthorization { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

struct Permissions {
  static int bluetoothAuthorizationRaw();
  static BluetoothAuthorization bluetooth() { return BluetoothAuthorization(bluetoothAuthorizationRaw()); }
  static CaptureAuthorization microphone();
  static SpeechAuthorization speechRecognition();
  static bool accessibilityTrusted(bool prompt);
  static bool screenRecordingAllowed();

  static void requestMicrophoneAccess(std::function<void(bool granted)> answer);
  static void requestSpeechRecognitionAuthorization(std::function<void(SpeechAuthorization)> answer);

  // Counts of system prompts shown (accessibility, microphone, speech).
  static int accessibilityPrompts();
  static int microphonePrompts();
  static int speechPrompts();

  static void setBluetoothAuthorizationRaw(int value);
  static void setMicrophone(CaptureAuthorization value);
  // Where the microphone state comes from when a real input backend is in use (on
  // Linux: whether the sound server offers a capture source); unset, the model's value.
  static void setMicrophoneSource(std::function<CaptureAuthorization()> source);
  static void setSpeechRecognition(SpeechAuthorization value);
  static void setAccessibilityTrusted(bool trusted);
  static void setScreenRecordingAllowed(bool allowed);
  // What the user answers to a prompt.
  static void setUserGrantsPrompts(bool grants);
  static void resetForTesting();
};

}  // namespace platform::ui

#include "platform/ui/permissions.h"

#include <mutex>

#include "platform/runloop.h"

namespace platform::ui {

namespace {
struct State {
  int bluetooth = 3;
  CaptureAuthorization microphone = CaptureAuthorization::authorized;
  SpeechAuthorization speech = SpeechAuthorization::authorized;
  bool trusted = true;
  bool screen = true;
  bool userGrants = true;
  int accessibilityPrompts = 0;
  int microphonePrompts = 0;
  int speechPrompts = 0;
};
std::mutex gMutex;
State gState;
std::function<CaptureAuthorization()> gMicrophoneSource;  // guarded by gMutex; called outside it

std::function<CaptureAuthorization()> microphoneSource() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gMicrophoneSource;
}
}  // namespace

int Permissions::bluetoothAuthorizationRaw() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.bluetooth;
}
CaptureAuthorization Permissions::microphone() {
  if (auto source = microphoneSource()) return source();
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.microphone;
}
SpeechAuthorization Permissions::speechRecognition() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.speech;
}
bool Permissions::accessibilityTrusted(bool prompt) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gState.trusted && prompt) ++gState.accessibilityPrompts;
  return gState.trusted;
}
bool Permissions::screenRecordingAllowed() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.screen;
}

void Permissions::requestMicrophoneAccess(std::function<void(bool)> answer) {
  // A real source may ask the sound server: the answer is had off the caller's thread.
  if (auto source = microphoneSource()) {
    GlobalQueue::post([answer, source] {
      const bool granted = source() == CaptureAuthorization::authorized;
      if (answer) answer(granted);
    });
    return;
  }
  bool granted;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gState.microphone == CaptureAuthorization::notDetermined) {
      ++gState.microphonePrompts;
      gState.microphone = gState.userGrants ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
    }
    granted = gState.microphone == CaptureAuthorization::authorized;
  }
  if (answer) GlobalQueue::post([answer, granted] { answer(granted); });
}

void Permissions::requestSpeechRecognitionAuthorization(std::function<void(SpeechAuthorization)> answer) {
  SpeechAuthorization status;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gState.speech == SpeechAuthorization::notDetermined) {
      ++gState.speechPrompts;
      gState.speech = gState.userGrants ? SpeechAuthorization::authorized : SpeechAuthorization::denied;
    }
    status = gState.speech;
  }
  if (answer) GlobalQueue::post([answer, status] { answer(status); });
}

int Permissions::accessibilityPrompts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.accessibilityPrompts;
}
int Permissions::microphonePrompts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.microphonePrompts;
}
int Permissions::speechPrompts() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gState.speechPrompts;
}

void Permissions::setBluetoothAuthorizationRaw(int value) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.bluetooth = value;
}
void Permissions::setMicrophone(CaptureAuthorization value) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.microphone = value;
}
void Permissions::setSpeechRecognition(SpeechAuthorization value) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.speech = value;
}
void Permissions::setAccessibilityTrusted(bool trusted) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.trusted = trusted;
}
void Permissions::setScreenRecordingAllowed(bool allowed) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.screen = allowed;
}
void Permissions::setUserGrantsPrompts(bool grants) {
  std::lock_guard<std::mutex> lock(gMutex);
  gState.userGrants = grants;
}
void Permissions::setMicrophoneSource(std::function<CaptureAuthorization()> source) {
  std::lock_guard<std::mutex> lock(gMutex);
  gMicrophoneSource = std::move(source);
}
void Permissions::resetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gState = State{};
  gMicrophoneSource = nullptr;
}

}  // namespace platform::ui

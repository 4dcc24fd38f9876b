// The clipboard, the paste into another application and the selected-text reader,
// against real X clients.
#include <X11/keysym.h>

#include <optional>
#include <thread>

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "device/ConnectionDataManager.h"
#include "device/PressEventManager.h"
#include "platform/audio/audio_input.h"
#include "platform/audio/speech_recognizer.h"
#include "platform/desktop/desktop.h"
#include "tests/desktop/desktop_fixture.h"
#include "tests/support/resets/voice.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/support/test_env.h"
#include "voice/AudioMonitorServiceManger.h"
#include "voice/VoicePressEvents.h"
#include "voice/WLActionManager.h"
#include "voice/WLSystemAsrService.h"

using namespace platform;
using namespace platform::ui;

namespace {

class Clipboard : public desktoptest::Desktop {};

// The voice road of the program, from the simulated mouse on its USB receiver.
class PasteForReal : public desktoptest::Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The desktop fixture has reset the platform and installed its backend.
    testenv::resetLayers(testenv::upTo::voice, testenv::Layer::foundation);
    SpeechRecognizer::resetForTesting();
    rig.emplace(simmouse::ReceiverRig::Options{.usb = {{"receiverVendorId", "0x1d5a"}}});
    VoicePressEvents::install();
    ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());
    Workspace::shared().setLaunchesProcesses(false);
    microphone = std::make_shared<ScriptedAudioInputBackend>();
    microphone->setScript({audio::tone(350, 30.0)});
    AudioInput::setBackend(microphone);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      WLSystemAsrService::setAvailableForTesting(false);
      WLSystemAsrService::sharedWLSystemAsrService().resetForTesting();
      PressEventManager::sharedPressEventManager().setVoice(nullptr);
      PressEventManager::sharedPressEventManager().setActions(nullptr);
      rig->unplug();
      mouse.reset();
      rig.reset();
      AudioInput::setBackend(nullptr);
    }
    Desktop::TearDown();
  }
  // Virtual time moves in steps while GLib serves the X server.
  void settle(double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      testenv::advance(0.1);
      pumpFor(0.002);
    }
  }
  void key(uint8_t code) {
    mouse->sendKeyCode(code);
    settle(0.03);
  }

  std::shared_ptr<ScriptedAudioInputBackend> microphone;
  std::optional<simmouse::ReceiverRig> rig;
  std::unique_ptr<simmouse::SimulatedMouse> mouse;
};

}  // namespace

TEST_F(PasteForReal, TheRecognisedTextIsOnTheClipboardAndPastedIntoTheFocusedEntry) {
  auto& entry = start({xsession::clientProgram(), "entry"});
  ASSERT_TRUE(pump([&] { return entry.hasLine("ready"); })) << "the entry window never got the focus";

  LanguageManger::sharedLanguageManger().setAudioLanguage("en_us");
  LanguageManger::sharedLanguageManger().setOutMode(1);  // the computer types the paste
  SpeechRecognizer::setScriptForTesting({{{2048, "hello"}, {8192, "hello world"}}, "Hello 世界."});
  WLSystemAsrService::setAvailableForTesting(true);  // the scripted system recognizer stands for one
  mouse = std::make_unique<simmouse::SimulatedMouse>(simmouse::Profile::newProtocolReceiver(0x1D5A));
  rig->plugIn(*mouse, simmouse::Link::usb);
  settle(5.0);
  platform::json description = {{"buttons", platform::json::array()}};
  for (const char* k : {"voice_key", "ai_key", "translate_key", "m_key"})
    description["buttons"].push_back({{"name", k}, {"long_default", 7}, {"short_default", 11}});
  DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);

  key(0x21);  // voice key held
  ASSERT_TRUE(AudioMonitorServiceManger::sharedAudioMonitorServiceManger().isRunning());
  settle(2.1);
  key(0x22);  // released
  ASSERT_TRUE(pump([] { return !AudioMonitorServiceManger::sharedAudioMonitorServiceManger().isRunning(); }));
  settle(0.6);

  EXPECT_EQ(readSelection("clipboard"), "Hello 世界.");
  EXPECT_TRUE(pump([&] { return entry.hasLine("text:Hello 世界."); }))
      << "the entry holds: " << entry.output();
  // The panel and the overlay never took the keyboard from the entry.
  EXPECT_FALSE(entry.hasLine("key:Return"));
}

TEST_F(Clipboard, TextAndImagesGoBothWaysAndAnotherOwnerReplacesOurs) {
  Pasteboard::general().clearContents();
  Pasteboard::general().setString("剪贴板 one");
  EXPECT_EQ(readSelection("clipboard"), "剪贴板 one");

  Bitmap b(3, 2);
  b.setPixel(1, 1, Color::rgba(1, 0, 0, 1));
  Pasteboard::general().clearContents();
  Pasteboard::general().setData(encodePNG(b), PasteboardType::png);
  auto& png = start({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"});
  ASSERT_TRUE(pump([&] { return png.exited(); }));
  auto decoded = decodePNG(std::span(reinterpret_cast<const uint8_t*>(png.output().data()), png.output().size()));
  ASSERT_TRUE(decoded) << "xclip did not read a PNG";
  EXPECT_EQ(decoded->pixelsWide, 3);
  EXPECT_EQ(decoded->pixel(1, 1), Color::rgba(1, 0, 0, 1));

  // Another application copies: our readers see its text, with a new change count.
  const int64_t before = Pasteboard::general().changeCount();
  ownSelection("clipboard", "from another application");
  ASSERT_TRUE(pump([] { return Pasteboard::general().string() == "from another application"; }));
  EXPECT_GT(Pasteboard::general().changeCount(), before);
  // Cleared, the clipboard is ours and empty again.
  Pasteboard::general().clearContents();
  EXPECT_EQ(Pasteboard::general().string(), std::nullopt);
  EXPECT_EQ(readSelection("clipboard"), "");
}

// Another application's contents are read ahead, when it takes the clipboard: a read
// of the pasteboard runs no nested main loop, so no other task runs inside its caller.
TEST_F(Clipboard, ReadingAnotherOwnersContentsRunsNoOtherTask) {
  ownSelection("clipboard", "theirs");
  ASSERT_TRUE(pump([] { return Pasteboard::general().string() == "theirs"; }));
  bool ran = false;
  MainQueue::post([&] { ran = true; });
  EXPECT_EQ(Pasteboard::general().string(), "theirs");
  EXPECT_EQ(Pasteboard::general().types(), std::vector<std::string>{PasteboardType::string});
  EXPECT_FALSE(ran) << "a main-queue task ran inside the pasteboard read";
  EXPECT_TRUE(pump([&] { return ran; }));
  // Ours written, ours stand at once, before the owner change reaches us.
  Pasteboard::general().setString("ours");
  EXPECT_EQ(Pasteboard::general().string(), "ours");
  EXPECT_EQ(readSelection("clipboard"), "ours");
}

// A write from another thread posts its clipboard work; when the backend is released
// before that task runs, the task holds what it uses and does nothing.
TEST_F(Clipboard, AWriteFromAnotherThreadOutlivedByItsTask) {
  Pasteboard::general().setString("before");
  ASSERT_EQ(readSelection("clipboard"), "before");
  std::thread([] { Pasteboard::general().setString("from a worker"); }).join();
  platform::desktop::uninstallForTesting();
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(Pasteboard::general().string(), "from a worker");  // the model keeps it
  char arg0[] = "desktop_tests";
  char* argv[] = {arg0, nullptr};
  ASSERT_TRUE(platform::desktop::installBackend(1, argv));
  EXPECT_EQ(readSelection("clipboard"), "before") << "the released backend's task wrote the clipboard";
}

TEST_F(Clipboard, TheSelectionReaderTakesPrimaryAndLeavesTheClipboardAlone) {
  Pasteboard::general().clearContents();
  Pasteboard::general().setString("the user's clipboard");
  ownSelection("primary", "选中的 words");
  ASSERT_TRUE(pump([&] { return readSelection("primary") == "选中的 words"; }));

  std::optional<std::optional<std::string>> got;
  Selection::getText([&](const std::optional<std::string>& text) { got = text; });
  ASSERT_TRUE(pump([&] { return got.has_value(); }));
  EXPECT_EQ(*got, "选中的 words");
  EXPECT_TRUE(KeyEventPoster::posted().empty()) << "no copy shortcut while PRIMARY answers";
  EXPECT_EQ(readSelection("clipboard"), "the user's clipboard");
}

TEST_F(Clipboard, WithoutPrimaryTheCopyShortcutRunsAndTheClipboardIsRestored) {
  ownSelection("clipboard", "kept for the user");
  ASSERT_TRUE(pump([] { return Pasteboard::general().string() == "kept for the user"; }));
  std::optional<std::optional<std::string>> got;
  Selection::getText([&](const std::optional<std::string>& text) { got = text; });
  ASSERT_TRUE(pump([] { return !KeyEventPoster::posted().empty(); }));
  EXPECT_EQ(KeyEventPoster::posted(),
            (std::vector<PostedKeyEvent>{{8, true, 0x100000, EventTap::hid}, {8, false, 0x100000, EventTap::hid}}));
  testenv::advance(1.0);
  ASSERT_TRUE(pump([&] { return got.has_value(); }));
  EXPECT_FALSE(got->has_value()) << "nothing was copied";
  EXPECT_EQ(readSelection("clipboard"), "kept for the user");
}

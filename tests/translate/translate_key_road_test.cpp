// The translate key's road: a short press on the simulated mouse opens the
// overlay through the button dispatcher, the user drags a region, and its text
// reaches the panel through the loopback OCR service and relay.
#include <gtest/gtest.h>

#include <optional>

#include "config/DeviceConfigManger.h"
#include "device/ConnectionDataManager.h"
#include "device/MKeyManager.h"
#include "device/PressEventManager.h"
#include "tests/support/simmouse/receiver_rig.h"
#include "tests/support/simmouse/simulated_mouse.h"
#include "tests/translate/popup_fixture.h"
#include "translate/RegionCapture.h"
#include "translate/ScreenRegionSelector.h"
#include "translate/TranslateFeatures.h"
#include "voice/SpeechParsingManager.h"
#include "voice/VoicePressEvents.h"

using namespace translatetest;
using platform::ui::Event;
using platform::ui::EventHub;
using platform::ui::EventType;
namespace paths = fakeservers::paths;

namespace {

constexpr uint16_t kReceiverVid = 0x1D5A;

class TranslateKeyRoad : public PopupFixture {
 protected:
  void SetUp() override {
    PopupFixture::SetUp();
    rig.emplace(simmouse::ReceiverRig::Options{.usb = {{"receiverVendorId", "0x1d5a"}}});
    auto actions = VoicePressEvents::install();
    actions->screenRegionSelector = TranslateFeatures::screenRegionCallback();
    ConnectionDataManager::sharedConnectionDataManager().setPressEventHandler(PressEventManager::handler());
    RegionCapture::setShared(std::make_unique<FakeRegionCapture>());
    ocr = std::make_unique<FakeHttpServer>(true);
    fakeservers::installOcr(*ocr);
    settings["ocr"] = json{{"address", ocr->url()}, {"apiKey", "id-1"}, {"secretKey", "ocr-secret-1"}};
    rig->setSettings(settings);
    LanguageManger::sharedLanguageManger().setOrcToLanguage("en");
  }
  void TearDown() override {
    ScreenRegionSelector::sharedScreenRegionSelector().resetForTesting();
    SpeechParsingManager::sharedSpeechParsingManager().hiden();
    PressEventManager::sharedPressEventManager().setVoice(nullptr);
    PressEventManager::sharedPressEventManager().setActions(nullptr);
    rig->unplug();
    mouse.reset();
    rig.reset();
    RegionCapture::setShared(nullptr);
    PopupFixture::TearDown();
  }
  void mouseEvent(EventType type, platform::ui::Point at) { EventHub::shared().dispatch(Event::mouse(type, at)); }

  std::unique_ptr<FakeHttpServer> ocr;
  std::optional<simmouse::ReceiverRig> rig;
  std::unique_ptr<simmouse::SimulatedMouse> mouse;
};

TEST_F(TranslateKeyRoad, ShortPressThroughTheOverlayToThePanel) {
  mouse = std::make_unique<simmouse::SimulatedMouse>(simmouse::Profile::newProtocolReceiver(kReceiverVid));
  rig->plugIn(*mouse, simmouse::Link::usb);
  testenv::advance(5.0);
  json description = {{"buttons", json::array()}};
  for (const char* key : {"voice_key", "ai_key", "translate_key", "m_key"})
    description["buttons"].push_back({{"name", key}, {"long_default", 8}, {"short_default", 9}});
  DeviceConfigManger::sharedDeviceConfigManger().setJsonDic(description);
  MKeyManager::sharedMKeyManager().setTrKeyShort(9);  // the screen-region translation

  auto& selector = ScreenRegionSelector::sharedScreenRegionSelector();
  platform::ui::Input::setMouseLocation({100, 700});
  mouse->sendKeyCode(0x42);  // the translate key, short press
  testenv::advance(0.03);
  ASSERT_TRUE(selector.mainWindow()->isVisible());

  mouseEvent(EventType::leftMouseDown, {100, 700});
  mouseEvent(EventType::leftMouseDragged, {300, 500});
  mouseEvent(EventType::leftMouseUp, {300, 500});
  ASSERT_TRUE(selector.operaView());
  auto* translate = selector.operaView()->buttonWithTag(200);
  const auto f = translate->frame();
  mouseEvent(EventType::leftMouseDown, {f.midX() + selector.operaView()->frame().minX(),
                                        f.midY() + selector.operaView()->frame().minY()});
  EXPECT_FALSE(selector.mainWindow()->isVisible());

  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  ASSERT_TRUE(waitUntil([&] { return relay->count(paths::kRelay) > 0; }));
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(panel.windowModel, 2u);
  EXPECT_EQ(panel.getOrResultStr(), "hello\nworld\n");
  EXPECT_EQ(panel.getReResultStr(), "hello\nworld\n@en");
  EXPECT_EQ(ocr->count(paths::kOcrGeneral), 1u);
}

}  // namespace

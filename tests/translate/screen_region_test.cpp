// Screen-region translation: the overlay and its capture rectangle, the toolbar,
// the OCR upload and the panel, save and copy, and the keys that open and close it.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/ui.h"
#include "tests/translate/popup_fixture.h"
#include "translate/RegionCapture.h"
#include "translate/ScreenRegionSelector.h"
#include "translate/TranslateFeatures.h"
#include "voice/SpeechParsingManager.h"

using namespace translatetest;
using platform::ui::Event;
using platform::ui::EventHub;
using platform::ui::EventType;
using platform::ui::Point;
using platform::ui::Rect;
namespace paths = fakeservers::paths;

namespace {

class ScreenRegion : public PopupFixture {
 protected:
  void SetUp() override {
    PopupFixture::SetUp();
    auto capture = std::make_unique<FakeRegionCapture>();
    fake = capture.get();
    RegionCapture::setShared(std::move(capture));
    ocr = std::make_unique<FakeHttpServer>(true);
    fakeservers::installOcr(*ocr, "secret-token-7");
    settings["ocr"] = json{{"address", ocr->url()}, {"apiKey", "id-1"}, {"secretKey", "ocr-secret-1"}};
    apply();
  }
  void TearDown() override {
    selector().resetForTesting();
    SpeechParsingManager::sharedSpeechParsingManager().hiden();
    RegionCapture::setShared(nullptr);
    PopupFixture::TearDown();
  }
  static ScreenRegionSelector& selector() { return ScreenRegionSelector::sharedScreenRegionSelector(); }
  void mouse(EventType type, Point at) { EventHub::shared().dispatch(Event::mouse(type, at)); }
  // Opens the overlay and drags from a to b.
  void dragRegion(Point a, Point b) {
    platform::ui::Input::setMouseLocation(a);
    selector().show();
    mouse(EventType::leftMouseDown, a);
    mouse(EventType::leftMouseDragged, {(a.x + b.x) / 2, (a.y + b.y) / 2});
    mouse(EventType::leftMouseDragged, b);
    mouse(EventType::leftMouseUp, b);
  }
  std::string toastText() { return WLToastManager::sharedWLToastManager().textBtn->title; }

  FakeRegionCapture* fake = nullptr;
  std::unique_ptr<FakeHttpServer> ocr;
};

TEST(CaptureRect, NormalisedInEveryDirection) {
  platform::ui::Screen::setScreensForTesting({{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 2.0},
                                              {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}, 1.0}});
  const Rect expected(101.2, 201.2, 198.8, 198.8);
  struct Case {
    Point a, b;
    std::optional<Rect> rect;
  } cases[] = {
      {{100, 700}, {300, 500}, expected},
      {{300, 500}, {100, 700}, expected},
      {{100, 500}, {300, 700}, expected},
      {{300, 700}, {100, 500}, expected},
      {{1500, 1000}, {1700, 800}, Rect(1501.2, -98.8, 198.8, 198.8)},  // the second screen reaches above the main one
      {{100, 700}, {114, 500}, std::nullopt},                       // under 15 points wide
      {{100, 700}, {300, 686}, std::nullopt},
      {{100, 700}, {100, 700}, std::nullopt},                       // a click
  };
  for (const auto& c : cases) {
    auto r = ScreenRegionView::captureRect(c.a, c.b);
    ASSERT_EQ(r.has_value(), c.rect.has_value());
    if (!r) continue;
    EXPECT_NEAR(r->x(), c.rect->x(), 1e-9);
    EXPECT_NEAR(r->y(), c.rect->y(), 1e-9);
    EXPECT_NEAR(r->width(), c.rect->width(), 1e-9);
    EXPECT_NEAR(r->height(), c.rect->height(), 1e-9);
  }
  platform::ui::Screen::resetForTesting();
}

TEST_F(ScreenRegion, DragCapturesTheRegionAtTheBackingScale) {
  dragRegion({300, 500}, {100, 700});  // right to left, upward
  auto image = selector().capImage();
  ASSERT_TRUE(image);
  ASSERT_EQ(fake->captured.size(), 1u);
  EXPECT_NEAR(fake->captured[0].x(), 101.2, 1e-9);
  const auto& bitmap = image->representations().front();
  EXPECT_EQ(bitmap.pixelsWide, 398);  // 198.8 points at scale 2
  EXPECT_EQ(FakeRegionCapture::pointOf(bitmap.pixel(0, 0)), (Point{101, 201}));
  EXPECT_EQ(FakeRegionCapture::pointOf(bitmap.pixel(397, 397)), (Point{299, 399}));
  // The toolbar is right-aligned with the selection, 2 points under it.
  auto bar = selector().operaView();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->frame(), Rect(140, 458, 160, 40));
  EXPECT_EQ(selector().scrReView()->selection(), Rect(100, 500, 200, 200));
  EXPECT_TRUE(selector().mainWindow()->isVisible());
  EXPECT_EQ(selector().mainWindow()->level(), ScreenRegionSelector::kOverlayLevel);
}

// A fast drag: the pointer is already elsewhere when its events are handled. The
// region is the one the events went through.
TEST_F(ScreenRegion, ADragIsPlacedByItsEventsNotByThePointerNow) {
  platform::ui::installBackend({.mouseLocationProvider = [] { return std::optional<Point>(Point{900, 100}); }});
  dragRegion({300, 500}, {100, 700});
  platform::ui::removeBackend();
  ASSERT_EQ(fake->captured.size(), 1u);
  EXPECT_NEAR(fake->captured[0].x(), 101.2, 1e-9);
  EXPECT_NEAR(fake->captured[0].width(), 198.8, 1e-9);
  ASSERT_TRUE(selector().operaView());
  EXPECT_EQ(selector().operaView()->frame(), Rect(140, 458, 160, 40));
}

TEST_F(ScreenRegion, ToolbarStaysOnTheScreen) {
  dragRegion({1400, 30}, {1200, 100});
  EXPECT_EQ(selector().operaView()->frame(), Rect(1240, 102, 160, 40));  // above: no room below
  dragRegion({5, 850}, {100, 899});
  EXPECT_EQ(selector().operaView()->frame().minX(), 0);
}

TEST_F(ScreenRegion, SmallRegionIsRefusedWithAToast) {
  dragRegion({100, 700}, {110, 600});
  EXPECT_FALSE(selector().capImage());
  EXPECT_FALSE(selector().operaView());
  EXPECT_EQ(toastText(), "The selected area is too small");  // the English UI of the tests
  EXPECT_TRUE(fake->captured.empty());
}

// The 15 floor holds for the pixels captured: a 15.2-point drag leaves 14 points
// inside the stroke, 14 pixels at scale 1 (refused) and 28 at scale 2 (taken).
TEST_F(ScreenRegion, TheFloorHoldsForTheCapturedPixels) {
  struct Case {
    double scale;
    bool taken;
  } cases[] = {{1.0, false}, {2.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    fake->scale = c.scale;
    fake->captured.clear();
    selector().resetForTesting();
    WLToastManager::sharedWLToastManager().textBtn->title.clear();
    dragRegion({100, 700}, {115.2, 684.8});
    ASSERT_EQ(fake->captured.size(), 1u);
    EXPECT_EQ(static_cast<bool>(selector().capImage()), c.taken);
    EXPECT_EQ(static_cast<bool>(selector().operaView()), c.taken);
    EXPECT_EQ(toastText() == "The selected area is too small", !c.taken) << toastText();
  }
}

TEST_F(ScreenRegion, TranslateRecognisesAndTranslatesInThePanel) {
  LanguageManger::sharedLanguageManger().setOrcToLanguage("en");
  dragRegion({100, 700}, {300, 500});
  const std::string expected = ScreenRegionSelector::encodeForRecognition(*selector().capImage());
  selector().operaView()->buttonWithTag(200)->performClick();
  EXPECT_FALSE(selector().mainWindow()->isVisible());
  EXPECT_EQ(toastText(), "Recognizing, please wait...");
  auto& panel = SpeechParsingManager::sharedSpeechParsingManager();
  ASSERT_TRUE(waitUntil([&] { return relay->count(paths::kRelay) > 0; }));
  ASSERT_TRUE(replied(1));
  EXPECT_EQ(panel.windowModel, 2u);
  EXPECT_EQ(panel.getOrResultStr(), "hello\nworld\n");
  EXPECT_EQ(relay->last(paths::kRelay).jsonBody()["q"], "hello\nworld\n");

  auto upload = ocr->last(paths::kOcrGeneral);
  EXPECT_EQ(upload.param("image"), expected);  // decoded once, it is the Base64 text itself
  ASSERT_NE(expected.find('+'), std::string::npos);
  EXPECT_NE(upload.body.find("%2B"), std::string::npos);
  EXPECT_EQ(upload.body.find("%252B"), std::string::npos);
  EXPECT_EQ(upload.param("detect_language"), "true");  // the OCR source is "auto"
  auto png = platform::crypto::base64Decode(expected);
  ASSERT_TRUE(png);
  EXPECT_TRUE(platform::ui::decodePNG(*png));
  for (const auto& line : testenv::logMessages()) EXPECT_EQ(line.find("secret-token-7"), std::string::npos) << line;
}

TEST_F(ScreenRegion, OcrLanguageCodeIsSent) {
  LanguageManger::sharedLanguageManger().setOrcFromLanguage("ENG");
  dragRegion({100, 700}, {300, 500});
  selector().operaSelectTag(200);
  ASSERT_TRUE(waitUntil([&] { return ocr->count(paths::kOcrGeneral) > 0; }));
  auto upload = ocr->last(paths::kOcrGeneral);
  EXPECT_EQ(upload.param("language_type"), "ENG");
  EXPECT_FALSE(upload.hasParam("detect_language"));
}

TEST_F(ScreenRegion, OcrFailuresShowAToast) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string toast;
  } cases[] = {
      {"error status", [&] { ocr->setFault(paths::kOcrGeneral, fakeservers::Fault::ErrorStatus); }, "Recognition failed"},
      {"no words", [&] {
         ocr->setFault(paths::kOcrGeneral, fakeservers::Fault::None);
         ocr->on("POST", paths::kOcrGeneral, Reply::json(json{{"words_result", json::array()}}));
       }, "Nothing was recognized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    dragRegion({100, 700}, {300, 500});
    selector().operaSelectTag(200);
    ASSERT_TRUE(waitUntil([&] { return toastText() == c.toast; }));
    EXPECT_EQ(relay->count(paths::kRelay), 0u);
  }
}

TEST_F(ScreenRegion, LargeImagesAreScaledDownForTheUpload) {
  platform::ui::Image image({5000, 100});
  image.addRepresentation(platform::ui::Bitmap(5000, 100));
  auto png = platform::crypto::base64Decode(ScreenRegionSelector::encodeForRecognition(image));
  ASSERT_TRUE(png);
  auto bitmap = platform::ui::decodePNG(*png);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->pixelsWide, 4096);
  EXPECT_EQ(bitmap->pixelsHigh, 81);
}

TEST_F(ScreenRegion, SaveWritesTheFormatItsNameSays) {
  for (const std::string name : {"shot.png", "shot.JPG", "shot.jpeg"}) {
    SCOPED_TRACE(name);
    const auto path = testenv::home() / name;
    dragRegion({100, 700}, {300, 500});
    platform::ui::DialogScript::answerNextPanel({path.string()});
    selector().operaSelectTag(201);
    EXPECT_FALSE(selector().mainWindow()->isVisible());
    testenv::runUntilIdle();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 4u);
    if (name == "shot.png") {
      auto decoded = platform::ui::decodePNG(bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(FakeRegionCapture::pointOf(decoded->pixel(0, 0)), (Point{101, 201}));
    } else {
      auto decoded = platform::ui::decodeJPEG(bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->pixelsWide, 398);
    }
  }
}

TEST_F(ScreenRegion, CopyPutsThePictureOnThePasteboard) {
  dragRegion({100, 700}, {300, 500});
  selector().operaSelectTag(203);
  auto png = platform::ui::Pasteboard::general().data(platform::ui::PasteboardType::png);
  ASSERT_TRUE(png);
  auto decoded = platform::ui::decodePNG(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(FakeRegionCapture::pointOf(decoded->pixel(2, 2)), (Point{102, 202}));
  EXPECT_FALSE(selector().mainWindow()->isVisible());
  EXPECT_FALSE(selector().scrReView());
}

TEST_F(ScreenRegion, ASecondShowKeepsTheOverlayAndHidenWhenIdleBuildsNothing) {
  selector().hiden();
  EXPECT_FALSE(selector().scrReView());
  const size_t monitors = EventHub::shared().monitorCount();
  TranslateFeatures::showScreenRegionSelector();
  EXPECT_TRUE(selector().mainWindow()->isVisible());
  auto view = selector().scrReView();
  ASSERT_TRUE(view);
  TranslateFeatures::showScreenRegionSelector();
  EXPECT_EQ(selector().scrReView(), view);
  EXPECT_EQ(EventHub::shared().monitorCount(), monitors + 1);  // one overlay, one monitor
  selector().hiden();
  EXPECT_FALSE(selector().mainWindow()->isVisible());
  EXPECT_FALSE(selector().scrReView());
  EXPECT_EQ(EventHub::shared().monitorCount(), monitors);
}

}  // namespace

// The platform's capture behind the overlay: crops come from the picture taken when
// the overlay came up, not from the screen it then covers.
class PlatformRegionCapture : public ScreenRegion {
 protected:
  // A screen capture that paints everything one colour (the overlay's dimming).
  struct Dimmed : platform::ui::ScreenCapture {
    std::optional<platform::ui::ScreenImage> capture(const Rect& r) override {
      platform::ui::Bitmap b(static_cast<int>(r.width()), static_cast<int>(r.height()));
      for (int y = 0; y < b.pixelsHigh; ++y)
        for (int x = 0; x < b.pixelsWide; ++x) b.setPixel(x, y, platform::ui::Color::rgba(0, 0, 0, 0.5));
      return platform::ui::ScreenImage{std::move(b), 1.0};
    }
  };
  void SetUp() override {
    ScreenRegion::SetUp();
    RegionCapture::setShared(std::make_unique<ScreenRegionCapture>());
    platform::ui::Screen::setScreensForTesting({{{0, 0, 1440, 900}, {0, 0, 1440, 875}, 1.0}});
  }
  void TearDown() override {
    platform::ui::removeBackend();
    ScreenRegion::TearDown();
  }
  // The screen coordinates the top-left pixel of an image shows.
  static std::pair<int, int> origin(const std::shared_ptr<platform::ui::Image>& image) {
    return platform::ui::ModelScreenCapture::coordinatesOf(image->representations().at(0).pixel(0, 0));
  }
};

TEST_F(PlatformRegionCapture, CropsComeFromThePictureTakenBeforeTheOverlay) {
  platform::ui::Input::setMouseLocation({700, 400});
  selector().show();
  // From now on the live screen shows the overlay.
  platform::ui::installBackend({.screenCapture = std::make_shared<Dimmed>()});
  auto crop = RegionCapture::shared().capture(Rect(101, 201, 50, 40));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->representations().at(0).pixelsWide, 50);
  EXPECT_EQ(crop->representations().at(0).pixelsHigh, 40);
  EXPECT_EQ(origin(crop), std::make_pair(101, 201));
  // Gone with the overlay: a capture then reads the screen as it is.
  selector().hiden();
  auto live = RegionCapture::shared().capture(Rect(101, 201, 50, 40));
  ASSERT_TRUE(live);
  EXPECT_NEAR(live->representations().at(0).pixel(0, 0).alpha, 0.5, 0.01);
  EXPECT_FALSE(RegionCapture::shared().capture(Rect(10, 10, 0, 5)));
}

#include "translate/ScreenRegionSelector.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "config/PPHTTPRequest.h"
#include "config/StatisticManager.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/StringExt.h"
#include "foundation/WLToastManager.h"
#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/screen_capture.h"
#include "translate/RegionCapture.h"
#include "voice/SpeechParsingManager.h"

using platform::json;
using platform::ui::Bitmap;
using platform::ui::Button;
using platform::ui::Color;
using platform::ui::Event;
using platform::ui::EventType;
using platform::ui::Image;
using platform::ui::Input;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::View;
namespace EventMask = platform::ui::EventMask;

namespace {

constexpr double kStrokeInset = 1.2;
constexpr uint64_t kFullScreenAuxiliary = 1u << 8;

std::string localized(const char* key) { return PLWLocalizedString::plwAppLocalizedString(key); }
void toast(const char* key, int64_t seconds) { WLToastManager::sharedWLToastManager().showText(localized(key), seconds); }

}  // namespace

// ---- toolbar ----

ScreenshotOperaView::ScreenshotOperaView(Rect frame) : View(frame) {}

void ScreenshotOperaView::setup() {
  wantsLayer = true;
  layer.backgroundColor = Color::white();
  static const char* const kImages[] = {"icon-fy", "icon_down", "icon_cancek", "icon_sure"};
  for (int i = 0; i < 4; ++i) {
    auto b = std::make_shared<Button>(Rect{frame().width() - (4 - i) * 40.0, 0, 40, 40});
    b->wantsLayer = true;
    b->bordered = false;
    b->image = Image::named(kImages[i]);
    b->tag = 200 + i;
    b->action = [this](platform::ui::Control& c) {
      if (delegate) delegate->operaSelectTag(c.tag);
    };
    addSubview(b);
  }
}

Button* ScreenshotOperaView::buttonWithTag(int64_t tag) const {
  for (const auto& v : subviews())
    if (v->tag == tag) return dynamic_cast<Button*>(v.get());
  return nullptr;
}

// ---- overlay view ----

ScreenRegionView::ScreenRegionView(Rect frame) : View(frame) {
  wantsLayer = true;
  updateDimming();
}

void ScreenRegionView::updateDimming() {
  dimming = View::Dimming{Color::black().withAlpha(0.5), selection(), Color::rgba(1, 0, 0), 1};
}

ScreenRegionView::~ScreenRegionView() { stopMonitor(); }

void ScreenRegionView::startMonitor() {
  std::weak_ptr<ScreenRegionView> weak = std::static_pointer_cast<ScreenRegionView>(shared_from_this());
  monitor_ = MMEventMonitor::localMonitorWithEvent(
      EventMask::leftMouseDown | EventMask::leftMouseDragged | EventMask::leftMouseUp, [weak](const Event& e) {
        if (auto self = weak.lock()) self->handle(e);
      });
  monitor_->start();
}

void ScreenRegionView::stopMonitor() {
  if (monitor_) monitor_->stop();
  monitor_.reset();
}

Rect ScreenRegionView::selection() const {
  return Rect{startPoint, {endPoint.x - startPoint.x, endPoint.y - startPoint.y}}.standardized();
}

void ScreenRegionView::handle(const Event& e) {
  // Local monitors see the event before its window does: place it from the screen.
  auto* overlay = window();
  auto target = platform::ui::WindowServer::shared().windowAt(e.location);
  if (!overlay || target.get() != overlay) return;
  const Point p = convertPointFromWindow(overlay->convertPointFromScreen(e.location));
  // Clicks on the toolbar belong to its buttons, not to a new selection.
  for (const auto& sub : subviews())
    if (!sub->isHidden() && sub->frame().contains(p)) return;
  // The pointer where the event happened: by the time a fast drag's events are handled
  // the pointer has moved on.
  const Point g = e.location;
  switch (e.type) {
    case EventType::leftMouseDown:
      startPoint = endPoint = p;
      if (Screen::containing(g)) recStartPoint = g;
      break;
    case EventType::leftMouseDragged:
      endPoint = p;
      updateDimming();
      setNeedsDisplay();
      break;
    case EventType::leftMouseUp:
      endPoint = p;
      updateDimming();
      setNeedsDisplay();
      capture(g);
      break;
    default:
      break;
  }
}

std::optional<Rect> ScreenRegionView::captureRect(Point a, Point b) {
  const auto screens = Screen::screens();
  const double mainHeight = screens.empty() ? 0 : screens.front().frame.height();
  const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
  if (dx < ScreenRegionSelector::kMinSide || dy < ScreenRegionSelector::kMinSide) return std::nullopt;
  // Top-left display space; the inset leaves the overlay's own stroke out.
  return Rect{std::min(a.x, b.x) + kStrokeInset, mainHeight - std::max(a.y, b.y) + kStrokeInset, dx - kStrokeInset,
              dy - kStrokeInset};
}

void ScreenRegionView::capture(Point g) {
  if (Screen::containing(g)) recEndPoint = g;
  auto rect = captureRect(recStartPoint, recEndPoint);
  if (!rect) {
    if (refused) refused();
    return;
  }
  auto image = ScreenRegionSelector::sharedScreenRegionSelector().captureBackgroundImage(*rect);
  // The floor holds for the pixels sent, after the inset and at the screen's scale.
  const auto* bitmap = image && !image->representations().empty() ? &image->representations().front() : nullptr;
  if (!bitmap || bitmap->pixelsWide < ScreenRegionSelector::kMinSide || bitmap->pixelsHigh < ScreenRegionSelector::kMinSide) {
    if (refused) refused();
    return;
  }
  if (completion) completion(image, startPoint, endPoint);
}

// ---- controller ----

ScreenRegionSelector& ScreenRegionSelector::sharedScreenRegionSelector() {
  static ScreenRegionSelector* instance = new ScreenRegionSelector();
  return *instance;
}

std::shared_ptr<Image> ScreenRegionSelector::captureBackgroundImage(Rect displayRect) {
  return RegionCapture::shared().capture(displayRect);
}

void ScreenRegionSelector::resetForTesting() {
  hiden();
  window_.reset();
  capImage_.reset();
  saveParent = nullptr;
}

std::shared_ptr<platform::ui::Panel> ScreenRegionSelector::mainWindow() {
  if (!window_) {
    window_ = std::make_shared<platform::ui::Panel>(Screen::mainScreen().frame,
                                                    platform::ui::StyleMask::nonactivatingPanel,
                                                    platform::ui::BackingStore::buffered, false);
    window_->hasShadow = false;
    window_->opaque = false;
    window_->backgroundColor = Color::white().withAlpha(0);
    window_->setLevel(kOverlayLevel);
    window_->collectionBehavior = kFullScreenAuxiliary;
    window_->setContentView(std::make_shared<View>());
  }
  return window_;
}

std::shared_ptr<ScreenRegionView> ScreenRegionSelector::ensureView() {
  if (view_) return view_;
  view_ = std::make_shared<ScreenRegionView>(Rect{{0, 0}, Screen::mainScreen().frame.size});
  view_->completion = [this](std::shared_ptr<Image> image, Point start, Point end) {
    capImage_ = std::move(image);
    startPoint_ = start;
    endPoint_ = end;
    createOperaView();
  };
  view_->refused = [] { toast("截图区域太小", 2); };
  view_->startMonitor();
  return view_;
}

void ScreenRegionSelector::show() {
  startTimeStr_ = StringExt::wl_getCurrentDateString();
  SpeechParsingManager::initWithNibName("SpeechParsingManager");
  auto window = mainWindow();
  auto view = ensureView();
  const Point mouse = Input::mouseLocation();
  for (const auto& s : Screen::screens()) {
    if (!s.frame.contains(mouse)) continue;
    window->setFrame(s.frame, true);
    view->setFrame({{0, 0}, s.frame.size});
  }
  if (view->superview() != window->contentView().get()) window->contentView()->addSubview(view);
  // The picture to crop is taken before the overlay covers the screen; it is also
  // painted under the dimming, since without a compositor a see-through window
  // shows black.
  RegionCapture::shared().freeze();
  if (backdrop_) backdrop_->removeFromSuperview();
  backdrop_.reset();
  const Rect screenRect = platform::ui::ScreenCapture::topLeftRect(window->frame());
  if (auto picture = RegionCapture::shared().frozenPicture(screenRect)) {
    backdrop_ = std::make_shared<platform::ui::ImageView>(Rect{{0, 0}, window->frame().size});
    backdrop_->image = std::move(picture);
    backdrop_->imageScaling = platform::ui::ImageScaling::axesIndependently;
    view->removeFromSuperview();
    window->contentView()->addSubview(backdrop_);
    window->contentView()->addSubview(view);
  }
  window->makeKeyAndOrderFront();
  window->orderFrontRegardless();
}

void ScreenRegionSelector::hiden() {
  if (window_) window_->orderOut();
  RegionCapture::shared().release();
  if (backdrop_) backdrop_->removeFromSuperview();
  backdrop_.reset();
  if (view_) {
    view_->stopMonitor();
    view_->removeFromSuperview();
    view_.reset();
  }
  if (opera_) {
    opera_->removeFromSuperview();
    // A toolbar button may be running this: the toolbar goes on the next turn.
    platform::MainQueue::post([retired = std::move(opera_)] {});
    opera_.reset();
  }
}

void ScreenRegionSelector::createOperaView() {
  if (opera_) opera_->removeFromSuperview();
  opera_.reset();
  if (!view_) return;
  const Rect sel = Rect{startPoint_, {endPoint_.x - startPoint_.x, endPoint_.y - startPoint_.y}}.standardized();
  const platform::ui::Size area = view_->bounds().size;
  double x = sel.maxX() - ScreenshotOperaView::kWidth;
  double y = sel.minY() - 2 - ScreenshotOperaView::kHeight;
  // Kept on the screen: above the selection when there is no room below it.
  if (y < 0) y = sel.maxY() + 2;
  x = std::clamp(x, 0.0, std::max(0.0, area.width - ScreenshotOperaView::kWidth));
  y = std::clamp(y, 0.0, std::max(0.0, area.height - ScreenshotOperaView::kHeight));
  opera_ = std::make_shared<ScreenshotOperaView>(Rect{x, y, ScreenshotOperaView::kWidth, ScreenshotOperaView::kHeight});
  opera_->setup();
  opera_->delegate = this;
  view_->addSubview(opera_);
}

void ScreenRegionSelector::operaSelectTag(int64_t tag) {
  switch (tag) {
    case 200: return imageUpdate();
    case 201: return saveImage();
    case 202: return hiden();
    case 203: return copyImage();
    default: return;
  }
}

std::string ScreenRegionSelector::encodeForRecognition(const Image& image) {
  if (image.representations().empty()) return "";
  const Bitmap& source = image.representations().front();
  const int longest = std::max(source.pixelsWide, source.pixelsHigh);
  std::vector<uint8_t> png;
  if (longest > kMaxPixels) {
    // The service takes at most 4096 pixels on a side.
    const double f = kMaxPixels / longest;
    Bitmap scaled(std::max(1, int(source.pixelsWide * f)), std::max(1, int(source.pixelsHigh * f)));
    for (int y = 0; y < scaled.pixelsHigh; ++y)
      for (int x = 0; x < scaled.pixelsWide; ++x) scaled.setPixel(x, y, source.pixel(int(x / f), int(y / f)));
    png = platform::ui::encodePNG(scaled);
  } else {
    png = platform::ui::encodePNG(source);
  }
  if (png.empty()) return "";
  return platform::crypto::base64Encode(png);
}

void ScreenRegionSelector::imageUpdate() {
  hiden();
  WLToastManager::sharedWLToastManager().showText(localized("正在识别,请稍后..."));
  // Base64 as it is: the form encoder escapes "+", "/" and "=" exactly once.
  const std::string encoded = capImage_ ? encodeForRecognition(*capImage_) : "";
  if (encoded.empty()) {
    toast("image error", 2);
    return;
  }
  PPHTTPRequest::baiduCharacterRecognitionWithImageUrlcode(
      encoded, [this](const json& reply) { translatoras(reply); },
      [](const platform::Error& error) {
        WL_LOG("截图识别失败 %s", error.message.c_str());
        toast("识别失败", 2);
      });
}

void ScreenRegionSelector::translatoras(const json& reply) {
  std::string text;
  if (const json* words = platform::jsonArray(reply, "words_result"))
    for (const auto& item : *words) text += platform::jsonString(item, "words").value_or("") + "\n";
  if (text.empty()) {
    toast("识别内容为空", 2);
    return;
  }
  WLToastManager::sharedWLToastManager().hidden();
  auto& panel = SpeechParsingManager::initWithNibName("SpeechParsingManager");
  panel.showWindow(2, false);
  panel.setRpdText(text);
  panel.beginTranslators();
  functionStatistics();
}

void ScreenRegionSelector::functionStatistics() {
  const std::string end = StringExt::wl_getCurrentDateString();
  StatisticManager::deviceStatisticWtihState(
      2, json{{"marlo_stat_function", "截屏翻译"},
              {"marlo_data_start", startTimeStr_},
              {"marlo_data_end", end},
              {"marlo_data_duration", StringExt::timeIntervalBetweenTimeString(startTimeStr_, end)}});
}

void ScreenRegionSelector::saveImage() {
  hiden();
  auto panel = platform::ui::SavePanel::make();
  panel->canCreateDirectories = true;
  panel->allowedFileTypes = {"png", "jpg", "jpeg"};
  auto image = capImage_;
  platform::ui::Window* parent = saveParent ? saveParent() : nullptr;
  panel->beginSheetModalForWindow(parent, [panel, image](int64_t response) {
    if (response != platform::ui::ModalResponse::ok || !image) return;
    std::string path = panel->URL();
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    // The file holds the format its name says.
    const auto bytes = ext == ".jpg" || ext == ".jpeg" ? image->jpegData() : image->pngData();
    if (bytes.empty() ||
        !platform::AppPaths::writeFileAtomically(path, std::string(bytes.begin(), bytes.end()), 0644))
      WL_LOG("截图保存失败 %s", path.c_str());
  });
}

void ScreenRegionSelector::copyImage() {
  auto& pasteboard = platform::ui::Pasteboard::general();
  pasteboard.clearContents();
  if (capImage_) pasteboard.setData(capImage_->pngData(), platform::ui::PasteboardType::png);
  hiden();
}

#include "voice/WLSpeechViewShow.h"

#include "config/LanguageManger.h"
#include "platform/log.h"
#include "platform/ui/image.h"
#include "platform/ui/screen.h"
#include "platform/ui/text.h"

using namespace platform::ui;

namespace {
constexpr double kWidth = 278;
constexpr double kHeight = 54;
constexpr uint64_t kFullScreenAuxiliary = 256;

Color hexColor(uint32_t rgb) {
  return Color::rgba(((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}
}  // namespace

WLSpeechViewShow& WLSpeechViewShow::sharedWLSpeechViewShow() {
  static WLSpeechViewShow* view = new WLSpeechViewShow();
  return *view;
}

void WLSpeechViewShow::onMain(platform::Task task) {
  if (platform::MainQueue::isMainThread()) task();
  else platform::MainQueue::post(std::move(task));
}

std::string WLSpeechViewShow::volumeImageName(int32_t level) {
  if (level <= 20) return "vol_0";
  return "vol_" + std::to_string(level / 10);
}

std::string WLSpeechViewShow::iconImageName(uint64_t kind) {
  switch (kind) {
    case 0: return "icon_spee";
    case 1: return "icon_sousuos";
    case 2: return "icon_tran";
    default: return "";
  }
}

std::string WLSpeechViewShow::promptText(uint64_t kind) {
  auto& languages = LanguageManger::sharedLanguageManger();
  switch (kind) {
    case 0: return languages.optionText(languages.getLanguageName(2, languages.audioLanguage()));
    case 1: return languages.optionText("语音搜索");
    case 2: return languages.optionText("语音翻译");
    default: return "";
  }
}

// ---- the panel and its views ----

void WLSpeechViewShow::makeViews() {
  if (speechWindow_) return;
  const Rect screen = Screen::mainScreen().frame;
  speechWindow_ = std::make_shared<Panel>(Rect{screen.width() - 288, 80, kWidth, kHeight}, StyleMask::nonactivatingPanel,
                                          BackingStore::buffered, false);
  speechWindow_->backgroundColor = Color::clear();
  speechWindow_->opaque = false;
  speechWindow_->setLevel(WindowLevel::floating);
  speechWindow_->collectionBehavior = kFullScreenAuxiliary;
  auto content = std::make_shared<View>(Rect{0, 0, kWidth, kHeight});
  content->wantsLayer = true;
  content->layer.backgroundColor = hexColor(0x292929);
  content->layer.cornerRadius = 10;
  speechWindow_->setContentView(content);

  tipImageView_ = std::make_shared<ImageView>(Rect{0, 0, 54, 54});
  tipImageView_->image = Image::named("SpeechLeft");
  tipImageName_ = "SpeechLeft";
  volumeView_ = std::make_shared<ImageView>(Rect{54, 0, 224, 54});
  tipTextView_ = std::make_shared<TextField>();
  tipTextView_->editable = false;
  tipTextView_->selectable = false;
  tipTextView_->font = Font::systemFont(17);
  tipTextView_->textColor = Color::white();
  tipTextView_->backgroundColor = Color::clear();
  tipTextView_->drawsBackground = false;
  tipTextView_->bordered = false;
  tipTextView_->bezeled = false;
  content->addSubview(tipImageView_);
  content->addSubview(volumeView_);
  content->addSubview(tipTextView_);
  setTipText("");
}

std::shared_ptr<Panel> WLSpeechViewShow::speechWindow() {
  makeViews();
  return speechWindow_;
}
std::shared_ptr<ImageView> WLSpeechViewShow::tipImageView() {
  makeViews();
  return tipImageView_;
}
std::shared_ptr<ImageView> WLSpeechViewShow::volumeView() {
  makeViews();
  return volumeView_;
}
std::shared_ptr<TextField> WLSpeechViewShow::tipTextView() {
  makeViews();
  return tipTextView_;
}

void WLSpeechViewShow::setTipImage(const std::string& name) {
  makeViews();
  tipImageName_ = name;
  tipImageView_->image = Image::named(name);
}

// The prompt keeps its natural size, centred in the strip.
void WLSpeechViewShow::setTipText(const std::string& text) {
  makeViews();
  tipTextView_->stringValue = text;
  const Size natural = TextMeasurer::size(text, tipTextView_->font);
  const Rect bounds = speechWindow_->contentView()->bounds();
  tipTextView_->setFrame(
      {bounds.midX() - natural.width / 2, bounds.midY() - natural.height / 2, natural.width, natural.height});
}

// ---- operations ----

void WLSpeechViewShow::showSpeechView(uint64_t kind) {
  setTipImage(iconImageName(kind));
  setTipText(promptText(kind));
  if (timer) platform::MainQueue::cancel(timer);
  timer = {};
  // The last screen whose frame holds the mouse; the main screen when none does.
  const Point mouse = getGlobalMouseLocation();
  Rect frame = Screen::mainScreen().frame;
  for (const auto& screen : Screen::screens())
    if (screen.frame.contains(mouse)) frame = screen.frame;
  speechWindow_->setFrame({frame.x() + frame.width() - 288, frame.y() + 80, kWidth, kHeight}, true);
  speechWindow_->makeKeyAndOrderFront();
  speechWindow_->orderFrontRegardless();
}

void WLSpeechViewShow::showSpeechView(const std::string& text, int64_t, int32_t) {
  onMain([this, text] {
    if (timer) platform::MainQueue::cancel(timer);
    timer = {};
    setTipImage("SpeechLeft");
    setTipText(text);
    speechWindow_->makeKeyAndOrderFront();
    speechWindow_->orderFrontRegardless();
  });
}

void WLSpeechViewShow::changeVolumeLevel(int32_t level) {
  std::string name = volumeImageName(level);
  onMain([this, name = std::move(name)] {
    makeViews();
    if (name == volumeImageName_ && volumeView_->image) return;  // the same picture
    volumeImageName_ = name;
    volumeView_->image = Image::named(name);
  });
}

void WLSpeechViewShow::scheduleHide(double delay) {
  if (timer) platform::MainQueue::cancel(timer);
  timer = platform::MainQueue::postAfter(delay, [this] { dismiss(); });
}

void WLSpeechViewShow::dismissWithFinishString(const std::string& text, double delayTime) {
  onMain([this, text, delayTime] {
    if (text.empty()) return dismiss();
    setTipText(text);
    scheduleHide(delayTime);
  });
}

void WLSpeechViewShow::dismissSpeechView() {
  onMain([this] { dismiss(); });
}

void WLSpeechViewShow::dismissSpeechView(double delay) {
  onMain([this, delay] { scheduleHide(delay); });
}

void WLSpeechViewShow::dismiss() {
  if (timer) platform::MainQueue::cancel(timer);
  timer = {};
  if (speechWindow_) speechWindow_->orderOut();
}

void WLSpeechViewShow::changePromptString(const std::string& text) {
  onMain([this, text] { setTipText(text); });
}

void WLSpeechViewShow::changePromptImgByType(int64_t) {
  onMain([this] { setTipImage("SpeechLeft"); });
}

Point WLSpeechViewShow::getGlobalMouseLocation() const { return Input::mouseLocation(); }

Point WLSpeechViewShow::getGlobalKeyboardLocation() const {
  const Point p = Input::mouseLocation();
  WL_LOG("keyboardLoc location: %f %f", p.x, p.y);
  return p;
}

bool WLSpeechViewShow::isShown() const { return speechWindow_ && speechWindow_->isVisible(); }
std::string WLSpeechViewShow::tipText() const { return tipTextView_ ? tipTextView_->stringValue : ""; }

void WLSpeechViewShow::resetForTesting() {
  timer = {};
  if (speechWindow_) speechWindow_->orderOut();
  speechWindow_.reset();
  tipImageView_.reset();
  volumeView_.reset();
  tipTextView_.reset();
  tipImageName_.clear();
  volumeImageName_.clear();
}

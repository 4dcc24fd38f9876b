#include "translate/TranslateViewController.h"

#include <algorithm>

#include "config/LanguageManger.h"
#include "foundation/ArrayExt.h"
#include "foundation/ButtonExt.h"
#include "foundation/ColorExt.h"
#include "foundation/PasteboardExt.h"
#include "foundation/WindowExt.h"
#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/screen.h"
#include "platform/ui/workspace.h"
#include "translate/Configuration.h"
#include "translate/DarkModeManager.h"
#include "voice/WLActionManager.h"

using platform::ui::AttributedString;
using platform::ui::BezelStyle;
using platform::ui::Button;
using platform::ui::ButtonType;
using platform::ui::Color;
using platform::ui::Control;
using platform::ui::Event;
namespace EventMask = platform::ui::EventMask;
using platform::ui::Font;
using platform::ui::Image;
using platform::ui::Input;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::ScrollView;
using platform::ui::Size;
using platform::ui::TextAlignment;
using platform::ui::TextField;
using platform::ui::TextMeasurer;
using platform::ui::View;
using platform::ui::Window;
using platform::ui::Workspace;
namespace ModifierFlag = platform::ui::ModifierFlag;

namespace {

constexpr double kTopRow = 40;       // pin button 6 + 32, then 2
constexpr double kLanguageRow = 25;  // height of the language pop-ups
constexpr double kGap = 12;

// The root view: flipped, and it lays its subviews out whenever its size changes.
class PopUpRootView : public View {
 public:
  bool isFlipped() const override { return true; }
  void setFrame(Rect frame) override {
    View::setFrame(frame);
    if (onLayout) onLayout();
  }
  std::function<void()> onLayout;
};

std::shared_ptr<Button> toolButton(const char* image, const char* alternate, ButtonType type) {
  auto b = std::make_shared<Button>();
  b->bordered = false;
  b->bezelStyle = BezelStyle::regularSquare;
  b->buttonType = type;
  b->image = Image::named(image);
  if (alternate) b->alternateImage = Image::named(alternate);
  return b;
}

}  // namespace

TranslateViewController::~TranslateViewController() {
  if (monitor_) monitor_->stop();
}

void TranslateViewController::attachToWindow(const std::shared_ptr<Window>& window) {
  window_ = window;
  if (!window) return;
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  window->windowWillClose = [weak] {
    if (auto self = weak.lock()) self->viewDidDisappear();
  };
  window->setContentViewController(shared_from_this());
  layoutViews();
}

// ---- building ----

std::shared_ptr<View> TranslateViewController::loadView() {
  auto root = std::make_shared<PopUpRootView>();
  root->wantsLayer = true;
  root->layer.cornerRadius = 4;
  root->layer.masksToBounds = true;
  excuteLight<PopUpRootView>(
      root,
      [](PopUpRootView& v) {
        v.layer.backgroundColor = Color::white();
        v.layer.borderWidth = 0;
      },
      [](PopUpRootView& v) {
        v.layer.backgroundColor = ColorExt::colorWithHexString("#26292C");
        v.layer.borderColor = Color::white().withAlpha(0.15);
        v.layer.borderWidth = 1;
      });
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  root->onLayout = [weak] {
    if (auto self = weak.lock()) self->layoutViews();
  };
  return root;
}

void TranslateViewController::viewDidLoad() {
  setupMonitor();
  setupTranslate();
  setupViews();
}

void TranslateViewController::setupTranslate() {
  translateArray_ = {std::make_shared<BaiduTranslate>()};
  const auto& wanted = Configuration::shared().translateIdentifier();
  translate_ = ArrayExt::mm_find(translateArray_, [&](const std::shared_ptr<Translate>& t, size_t) {
    return wanted && t->identifier() == *wanted ? t : nullptr;
  });
  if (!translate_) translate_ = translateArray_.front();
}

void TranslateViewController::setupMonitor() {
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  monitor_ = MMEventMonitor::globalMonitorWithEvent(EventMask::leftMouseDown | EventMask::rightMouseDown,
                                                    [weak](const Event&) {
    auto self = weak.lock();
    if (!self) return;
    auto window = self->window();
    const Rect frame = window ? window->frame() : Rect{};
    if (frame.contains(Input::mouseLocation())) {
      WL_LOG("❌ 鼠标在翻译 window 内部点击依旧触发了全局事件");
      return;
    }
    if (Configuration::shared().isPin()) return;
    self->closeWindow();
    self->monitor_->stop();
  });
}

void TranslateViewController::setupViews() {
  auto root = view();
  auto& config = Configuration::shared();
  auto& languages = LanguageManger::sharedLanguageManger();
  std::weak_ptr<TranslateViewController> weak = weak_from_this();

  pinButton = toolButton("pin_normal", "pin_selected", ButtonType::toggle);
  ButtonExt::setMm_isOn(*pinButton, config.isPin());
  pinButton->toolTip = config.isPin() ? "取消钉住" : "钉住";
  pinButton->action = [weak](Control& c) {
    auto self = weak.lock();
    if (!self) return;
    auto& b = static_cast<Button&>(c);
    const bool pinned = ButtonExt::mm_isOn(b);
    Configuration::shared().setIsPin(pinned);
    if (pinned) {
      self->monitor_->stop();
    } else {
      self->monitor_->start();
    }
    b.toolTip = pinned ? "取消钉住" : "钉住";
  };

  foldButton = toolButton("fold_up", "fold_down", ButtonType::toggle);
  ButtonExt::setMm_isOn(*foldButton, config.isFold());
  foldButton->toolTip = config.isFold() ? "展开" : "折叠";
  foldButton->action = [weak](Control& c) {
    auto self = weak.lock();
    if (!self) return;
    auto& b = static_cast<Button&>(c);
    const bool folded = ButtonExt::mm_isOn(b);
    Configuration::shared().setIsFold(folded);
    self->updateFoldState(folded);
    b.toolTip = folded ? "展开" : "折叠";
  };

  linkButton = toolButton("link", nullptr, ButtonType::toggle);
  linkButton->toolTip = "跳转网页";
  linkButton->action = [weak](Control&) {
    auto self = weak.lock();
    if (!self) return;
    std::string address = self->translate_->link();
    const auto& current = self->currentResult_;
    if (current && !current->link.empty() && self->queryView->textView->string() == current->text)
      address = current->link;
    WL_LOG("%s", address.c_str());
    Workspace::shared().openURL(address);
    if (!Configuration::shared().isPin()) self->closeWindow();
  };

  queryView = QueryView::mm_make([](QueryView&) {});
  queryView->copyActionBlock = [](QueryView& v) {
    PasteboardExt::mm_generalPasteboardSetString(v.textView->string());
  };
  queryView->enterActionBlock = [weak](QueryView& v) {
    auto self = weak.lock();
    const std::string text = v.textView->string();
    if (self && !text.empty()) self->translateText(text);
  };

  fromLanguageButton = PopUpButton::mm_make([&](PopUpButton& b) {
    b.updateMenuWithTitleArray({languages.codeName("自动")});
    b.updateWithIndex(0);
  });

  transformButton = ImageButton::mm_make([](ImageButton& b) {
    b.setHidden(true);
    b.bordered = false;
    b.bezelStyle = BezelStyle::regularSquare;
    b.buttonType = ButtonType::momentaryChange;
    b.image = Image::named("transform");
  });

  toLanguage_ = languages.getLanguageName(3, languages.tranToLanguage());
  toLanguageButton = PopUpButton::mm_make([&](PopUpButton& b) {
    b.updateMenuWithTitleArray(languages.getLanguageNameList(3));
    b.showTitle(toLanguage_);
  });
  toLanguageButton->menuItemSeletedBlock = [weak](int64_t, const std::string& title) {
    auto self = weak.lock();
    if (!self) return;
    const std::string code = LanguageManger::sharedLanguageManger().getLanguageValue(3, title);
    WL_LOG("to 选中语言 %s %s", code.c_str(), title.c_str());
    if (title == self->toLanguage_) return;
    self->toLanguage_ = title;
    self->retry();
  };

  resultView = std::make_shared<ResultView>();
  resultView->setup();
  resultView->normalResultView->copyActionBlock = [weak](NormalResultView& v) {
    auto self = weak.lock();
    if (self && self->currentResult_) PasteboardExt::mm_generalPasteboardSetString(v.textView->string());
  };
  resultView->wordResultView->playAudioBlock = [weak](WordResultView&, const std::string& address) {
    if (auto self = weak.lock()) self->playAudioWithURL(address);
  };
  resultView->wordResultView->selectWordBlock = [weak](WordResultView&, const std::string& word) {
    auto self = weak.lock();
    if (!self) return;
    PasteboardExt::mm_generalPasteboardSetString(word);
    self->translateText(word);
  };

  for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
           pinButton, foldButton, linkButton, queryView, fromLanguageButton, transformButton, toLanguageButton,
           resultView})
    root->addSubview(v);
  updateFoldState(config.isFold());
}

// ---- translation ----

uint64_t TranslateViewController::nextSeed() {
  seed_ = seed_ + 1 == UINT64_MAX ? 0 : seed_ + 1;
  return seed_;
}

std::function<std::shared_ptr<TranslateViewController>()> TranslateViewController::ifCurrent(uint64_t number) {
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  return [weak, number]() -> std::shared_ptr<TranslateViewController> {
    auto self = weak.lock();
    if (!self) return nullptr;
    if (self->seed_ != number) {
      WL_LOG("过滤失效的网络回调 %llu", static_cast<unsigned long long>(number));
      return nullptr;
    }
    return self;
  };
}

void TranslateViewController::translateText(const std::string& text) {
  if (text.empty()) {
    WL_LOG("文本翻译text不能为空");
    resetWithState("划词翻译没有获取到文本");
    return;
  }
  isTranslating_ = true;
  resetWithState("Loding...", text);
  const uint64_t number = nextSeed();
  const std::string code = LanguageManger::sharedLanguageManger().getLanguageValue(3, toLanguage_);
  auto current = ifCurrent(number);
  WLActionManager::requestTranslateText(
      text, "auto", code,
      [current, text](const std::string& reply) {
        auto self = current();
        if (!self) return;
        self->isTranslating_ = false;
        auto result = std::make_shared<TranslateResult>();
        result->text = text;
        result->normalResults = {reply};
        self->refreshWithTranslateResult(result, std::nullopt);
      },
      [current](const platform::Error& error) {
        auto self = current();
        if (!self) return;
        self->isTranslating_ = false;
        self->showFailure(error);
      });
}

void TranslateViewController::translateImage(std::shared_ptr<Image> image) {
  isTranslating_ = true;
  resetWithState("图片文本识别中...");
  auto current = ifCurrent(nextSeed());
  auto& config = Configuration::shared();
  translate_->ocrAndTranslate(
      std::move(image), config.from(), config.to(),
      [current](Translate::OCRResultPtr ocr, bool willTranslate) {
        auto self = current();
        if (!self || !ocr) return;
        PasteboardExt::mm_generalPasteboardSetString(ocr->mergedText);
        self->queryView->textView->setString(ocr->mergedText);
        if (!willTranslate) self->resultView->refreshWithStateString("翻译中...");
      },
      [current](Translate::OCRResultPtr ocr, Translate::ResultPtr result, Translate::Error error) {
        auto self = current();
        if (!self) return;
        self->isTranslating_ = false;
        WL_LOG("识别到的文本:\n%s", ocr ? ocr->mergedText.c_str() : "");
        self->refreshWithTranslateResult(std::move(result), std::move(error));
      });
}

void TranslateViewController::refreshForSwitchTranslate() {
  const std::vector<TranslateLanguage> languages = translate_->languages().value_or(std::vector<TranslateLanguage>{});
  auto titles = [&](const char* automatic) {
    std::vector<std::string> out;
    for (TranslateLanguage l : languages)
      out.push_back(l == kTranslateLanguageAuto ? automatic : languageDisplayName(l).value_or(""));
    return out;
  };
  fromLanguageButton->updateMenuWithTitleArray(titles("自动检测"));
  toLanguageButton->updateMenuWithTitleArray(titles("自动选择"));
  auto& config = Configuration::shared();
  const int64_t from = translate_->indexForLanguage(config.from());
  const int64_t to = translate_->indexForLanguage(config.to());
  if (from < static_cast<int64_t>(languages.size())) config.setFrom(languages[static_cast<size_t>(from)]);
  if (to < static_cast<int64_t>(languages.size())) config.setTo(languages[static_cast<size_t>(to)]);
  fromLanguageButton->updateWithIndex(from);
  toLanguageButton->updateWithIndex(to);
  isTranslating_ = false;
  retry();
}

void TranslateViewController::playAudioWithText(const std::string& text, TranslateLanguage language) {
  if (text.empty()) return;
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  translate_->audio(text, language, [weak](std::optional<std::string> address, Translate::Error error) {
    auto self = weak.lock();
    if (!self) return;
    if (error) {
      WL_LOG("获取音频 URL 失败 %s", error->localizedDescription.c_str());
      return;
    }
    self->playAudioWithURL(address.value_or(""));
  });
}

// A failed request or a message of the relay is a state, never a translation:
// nothing is copied and the current result stays as it is.
void TranslateViewController::showFailure(const platform::Error& error) {
  const auto type = error.domain == "HttpClient" ? TranslateErrorType::network : TranslateErrorType::api;
  refreshWithTranslateResult(nullptr, TranslateError::errorWithType(type, error.message));
}

void TranslateViewController::retry() {
  if (isTranslating_) return;
  translateText(queryView->textView->string());
}

void TranslateViewController::refreshWithTranslateResult(std::shared_ptr<TranslateResult> result,
                                                         std::optional<TranslateError> error) {
  if (error) {
    resultView->refreshWithStateString(error->shownDescription());
    const std::string request = error->request ? error->request->dump() : "(null)";
    WL_LOG("%s\n%s", error->localizedDescription.c_str(), request.c_str());
  } else {
    if (Configuration::shared().autoCopyTranslateResult()) {
      std::string joined;
      if (result)
        for (size_t i = 0; i < result->normalResults.size(); ++i) joined += (i ? "\n" : "") + result->normalResults[i];
      PasteboardExt::mm_generalPasteboardSetString(joined);
    }
    currentResult_ = result;
    resultView->refreshWithResult(result ? *result : TranslateResult{}, resultWidth());
  }
  resizeWindowWithQueryViewExpectHeight(0);
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  platform::MainQueue::post([weak] {
    if (auto self = weak.lock()) {
      self->moveWindowToScreen();
      self->resetQueryViewHeightConstraint();
    }
  });
}

void TranslateViewController::resetWithState(const std::string& state, const std::optional<std::string>& query,
                                             const std::string& actionTitle, std::function<void()> action) {
  currentResult_.reset();
  queryView->textView->setString(query.value_or(""));
  resultView->refreshWithStateString(state, actionTitle, std::move(action));
  resizeWindowWithQueryViewExpectHeight(0);
}

void TranslateViewController::playAudioWithURL(const std::string& address) {
  WL_LOG("播放音频 %s", address.c_str());
  player_.pause();
  if (address.empty()) return;
  player_.replaceCurrentItem(address);
  player_.play();
}

// ---- showing and hiding ----

void TranslateViewController::viewDidAppear() {
  if (!Configuration::shared().isPin()) monitor_->start();
  if (!Configuration::shared().isFold()) makeTextViewBecomeFirstResponser();
}

void TranslateViewController::viewDidDisappear() {
  if (monitor_) monitor_->stop();
  player_.pause();
}

void TranslateViewController::closeWindow() {
  if (auto w = window()) w->close();
}

void TranslateViewController::makeTextViewBecomeFirstResponser() {
  if (auto w = window()) w->makeFirstResponder(queryView->textView.get());
}

// ---- layout and window fitting ----

double TranslateViewController::resultWidth() {
  auto w = window();
  const double width = w ? w->frame().width() : view()->frame().width();
  return std::max(width, kMinWidth) - 2 * kGap;
}

double TranslateViewController::minimumContentHeight() {
  const double result = std::max(kMinResultHeight, resultView->preferredHeight(resultWidth()));
  if (folded_) return kTopRow + result + kGap;
  return kTopRow + queryMinHeight_ + kGap + kLanguageRow + kGap + result + kGap;
}

void TranslateViewController::layoutViews() {
  if (!resultView) return;
  const Size s = view()->frame().size;
  const double w = std::max(s.width, kMinWidth);
  pinButton->setFrame({6, 6, 32, 32});
  foldButton->setFrame({w - 9 - 26, 9, 26, 26});
  linkButton->setFrame({foldButton->frame().minX() - 8 - 26, 9, 26, 26});
  const double result = std::max(kMinResultHeight, resultView->preferredHeight(w - 2 * kGap));
  double resultTop = kTopRow;
  if (!folded_) {
    // Extra height beyond the minimum goes to the query.
    const double query =
        std::max(queryMinHeight_, s.height - (kTopRow + kGap + kLanguageRow + kGap + result + kGap));
    queryView->setFrame({kGap, kTopRow, w - 2 * kGap, query});
    const double row = kTopRow + query + kGap;
    fromLanguageButton->setFrame({kGap, row, 100, kLanguageRow});
    transformButton->setFrame({kGap + 100 + 20, row + kLanguageRow / 2 - 20, 40, 40});
    toLanguageButton->setFrame({transformButton->frame().maxX() + 20, row, 100, kLanguageRow});
    resultTop = row + kLanguageRow + kGap;
  }
  const double resultHeight = folded_ ? std::max(result, s.height - kTopRow - kGap) : result;
  resultView->setFrame({kGap, resultTop, w - 2 * kGap, resultHeight});
}

void TranslateViewController::updateFoldState(bool folded) {
  ButtonExt::setMm_isOn(*foldButton, folded);
  if (folded) queryHeightWhenFold_ = queryView->frame().height();
  folded_ = folded;
  queryView->setHidden(folded);
  fromLanguageButton->setHidden(folded);
  toLanguageButton->setHidden(folded);
  transformButton->setHidden(true);
  resizeWindowWithQueryViewExpectHeight(queryHeightWhenFold_);
  std::weak_ptr<TranslateViewController> weak = weak_from_this();
  platform::MainQueue::post([weak, folded] {
    auto self = weak.lock();
    if (!self) return;
    if (!folded) self->makeTextViewBecomeFirstResponser();
    self->resetQueryViewHeightConstraint();
  });
}

void TranslateViewController::resizeWindowWithQueryViewExpectHeight(double expected) {
  const double height = expected > 0 ? expected : queryView->frame().height();
  queryMinHeight_ = std::max(kMinQueryHeight, height);
  auto w = window();
  if (!w) {
    view()->setFrameSize({std::max(view()->frame().width(), kMinWidth), minimumContentHeight()});
    layoutViews();
    return;
  }
  const Point topLeft = WindowExt::topLeft(*w);
  const Rect content = w->contentRectForFrameRect(w->frame());
  w->setContentSize({std::max(content.width(), kMinWidth), minimumContentHeight()});
  WindowExt::setTopLeft(*w, topLeft);
  layoutViews();
}

void TranslateViewController::resetQueryViewHeightConstraint() { queryMinHeight_ = kMinQueryHeight; }

// Holds all four margins of 10 inside the visible frame; when the window is larger
// than the area, the top and left margins win.
void TranslateViewController::moveWindowToScreen() {
  auto w = window();
  if (!w) return;
  Rect frame = w->frame();
  // All zero when the window is on no screen.
  const auto screen = w->screen();
  const Rect area = screen ? screen->visibleFrame : Rect{};
  Rect moved = frame;
  if (moved.minY() < area.minY() + kScreenMargin) moved.origin.y = area.minY() + kScreenMargin;
  if (moved.maxX() > area.maxX() - kScreenMargin) moved.origin.x = area.maxX() - kScreenMargin - moved.width();
  if (moved.maxY() > area.maxY() - kScreenMargin) moved.origin.y = area.maxY() - kScreenMargin - moved.height();
  if (moved.minX() < area.minX() + kScreenMargin) moved.origin.x = area.minX() + kScreenMargin;
  if (moved != frame) w->setFrame(moved, true);
}

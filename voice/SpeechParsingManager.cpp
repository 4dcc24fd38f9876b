#include "voice/SpeechParsingManager.h"

#include <algorithm>

#include "config/LanguageManger.h"
#include "foundation/ColorExt.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/ScrollViewExt.h"
#include "foundation/WLToastManager.h"
#include "platform/audio/speech_synthesizer.h"
#include "platform/log.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/screen.h"
#include "voice/WLActionManager.h"

using namespace platform::ui;

namespace {
constexpr uint64_t kFullScreenAuxiliary = 256;

std::shared_ptr<ScrollView> scrollWithText(Rect frame) {
  auto scroll = std::make_shared<ScrollView>(frame);
  // The panes' scroll views are clear: the text sits on the pane's own colour.
  scroll->drawsBackground = false;
  scroll->contentView().drawsBackground = false;
  scroll->setDocumentView(std::make_shared<TextView>(Rect{0, 0, frame.width(), frame.height()}));
  return scroll;
}

std::shared_ptr<Button> button(Rect frame, const std::string& title = "") {
  auto b = std::make_shared<Button>(frame);
  b->title = title;
  return b;
}

// A borderless button that shows only its image.
std::shared_ptr<Button> imageButton(Rect frame, std::shared_ptr<Image> image) {
  auto b = std::make_shared<Button>(frame);
  b->bordered = false;
  b->bezelStyle = BezelStyle::regularSquare;
  b->buttonType = ButtonType::momentaryChange;
  b->imagePosition = ImagePosition::imageOnly;
  if (!image) WL_LOG("result panel: a button image is missing");
  b->image = std::move(image);
  return b;
}

std::shared_ptr<PanelPopUpButton> popUp(Rect frame) { return std::make_shared<PanelPopUpButton>(frame); }

void clearText(const std::shared_ptr<TextView>& view) {
  if (view) view->setString("");
}
}  // namespace

// ---- pop-up button ----

void PanelPopUpButton::removeAllItems() {
  items_.clear();
  selected_ = -1;
  title.clear();
}

void PanelPopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  items_.insert(items_.end(), titles.begin(), titles.end());
  if (selected_ < 0 && !items_.empty()) selectItemAtIndex(0);
}

void PanelPopUpButton::selectItemWithTitle(const std::string& text) {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == text) return selectItemAtIndex(static_cast<int64_t>(i));
  selected_ = -1;
  title.clear();
}

void PanelPopUpButton::selectItemAtIndex(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(items_.size())) return;
  selected_ = index;
  title = LanguageManger::sharedLanguageManger().optionText(items_[index]);
}

void PanelPopUpButton::mouseDown(const Event&) {
  if (!isEnabled() || isHiddenOrHasHiddenAncestor() || items_.empty()) return;
  menu_ = std::make_shared<Menu>();
  std::weak_ptr<PanelPopUpButton> weak = std::static_pointer_cast<PanelPopUpButton>(shared_from_this());
  for (size_t i = 0; i < items_.size(); ++i) {
    auto item = std::make_shared<MenuItem>(LanguageManger::sharedLanguageManger().optionText(items_[i]), [weak, i](MenuItem&) {
      auto self = weak.lock();
      if (!self) return;
      self->selectItemAtIndex(static_cast<int64_t>(i));
      self->sendAction();
    });
    item->tag = static_cast<int64_t>(i);
    if (static_cast<int64_t>(i) == selected_) item->state = ControlState::on;
    menu_->addItem(item);
  }
  const MenuItem* current = selected_ >= 0 ? menu_->items()[static_cast<size_t>(selected_)].get() : nullptr;
  menu_->popUpMenuPositioningItem(current, {0, 0}, this);
}

std::string PanelPopUpButton::titleOfSelectedItem() const {
  return selected_ >= 0 ? items_[static_cast<size_t>(selected_)] : "";
}

// ---- the one panel ----

SpeechParsingManager& SpeechParsingManager::sharedSpeechParsingManager() {
  static SpeechParsingManager* manager = new SpeechParsingManager();
  return *manager;
}

SpeechParsingManager& SpeechParsingManager::initWithNibName(const std::string&) {
  return sharedSpeechParsingManager();
}

std::shared_ptr<Panel> SpeechParsingManager::window() {
  if (window_) return window_;
  window_ = std::make_shared<Panel>(Rect{0, 100, 400, 550},
                                    StyleMask::titled | StyleMask::resizable | StyleMask::nonactivatingPanel,
                                    BackingStore::buffered, false);
  window_->becomesKeyOnlyIfNeeded = false;
  window_->movableByWindowBackground = true;
  window_->opaque = false;
  window_->backgroundColor = Color::clear();
  window_->setLevel(WindowLevel::floating);
  window_->collectionBehavior = kFullScreenAuxiliary;
  window_->setContentView(std::make_shared<View>());
  return window_;
}

// The interface: the single-pane and the two-pane view, built in code.
std::shared_ptr<View> SpeechParsingManager::loadView() {
  auto root = std::make_shared<View>(Rect{0, 0, 500, 672});

  textBgview = std::make_shared<View>(Rect{0, 0, 278, 120});
  textScrollview = scrollWithText({10, 10, 258, 100});
  textBgview->addSubview(textScrollview);

  mainBgView = std::make_shared<View>(Rect{0, 0, 500, 672});
  titleBar = std::make_shared<View>(Rect{0, 632, 500, 40});
  closeBtn = imageButton({10, 8, 24, 24}, Image::named("icon_close_white"));
  backBtn = imageButton({40, 8, 24, 24}, Image::named("icon_back_white"));
  titleBar->addSubview(closeBtn);
  titleBar->addSubview(backBtn);
  fromLangBgview = std::make_shared<View>(Rect{20, 584, 200, 34});
  fromPupBtn = popUp({0, 0, 200, 34});
  fromLangBgview->addSubview(fromPupBtn);
  toLangBgview = std::make_shared<View>(Rect{280, 584, 200, 34});
  toPupBtn = popUp({0, 0, 200, 34});
  toLangBgview->addSubview(toPupBtn);
  recoBgview = std::make_shared<View>(Rect{20, 324, 460, 250});
  recoScrollView = scrollWithText({10, 44, 440, 196});
  recoCopyBtn = imageButton({10, 8, 28, 28}, Image::named("copy"));
  recordPlayBtn = imageButton({44, 8, 28, 28}, Image::named("audio"));
  recoBgview->addSubview(recoScrollView);
  recoBgview->addSubview(recoCopyBtn);
  recoBgview->addSubview(recordPlayBtn);
  lineBgView = std::make_shared<View>(Rect{20, 312, 460, 8});
  lineView = std::make_shared<View>(Rect{10, 4, 440, 1});
  lineBgView->addSubview(lineView);
  transBgView = std::make_shared<View>(Rect{20, 58, 460, 250});
  transScrollView = scrollWithText({10, 44, 440, 196});
  transCopyBtn = imageButton({10, 8, 28, 28}, Image::named("copy"));
  transPlayBtn = imageButton({44, 8, 28, 28}, Image::named("audio"));
  refreshBtn = imageButton({422, 8, 28, 28}, Image::named("icon_refresh"));
  transBgView->addSubview(transScrollView);
  transBgView->addSubview(transCopyBtn);
  transBgView->addSubview(transPlayBtn);
  transBgView->addSubview(refreshBtn);
  // The older custom pane: kept, not shown.
  customsBgView = std::make_shared<View>(Rect{20, 8, 460, 44});
  customsBgView->setHidden(true);
  orBtn = popUp({0, 0, 100, 22});
  reBtn = popUp({110, 0, 100, 22});
  orScrollView = scrollWithText({0, 22, 220, 22});
  reScrollView = scrollWithText({230, 22, 220, 22});
  orCopyBtn = button({220, 0, 40, 22});
  reCopyBtn = button({270, 0, 40, 22});
  transBtn = button({320, 0, 60, 22});
  reTitleTF = std::make_shared<TextField>(Rect{390, 0, 60, 22});
  sendBtn = button({390, 22, 60, 22});
  for (auto v : std::vector<std::shared_ptr<View>>{orBtn, reBtn, orScrollView, reScrollView, orCopyBtn, reCopyBtn,
                                                    transBtn, reTitleTF, sendBtn})
    customsBgView->addSubview(v);
  for (auto v : std::vector<std::shared_ptr<View>>{titleBar, fromLangBgview, toLangBgview, recoBgview, lineBgView,
                                                    transBgView, customsBgView})
    mainBgView->addSubview(v);

  // Actions, each holding nothing but the one instance.
  auto* self = this;
  orCopyBtn->action = [self](Control&) { self->orCopyBtnClick(); };
  reCopyBtn->action = [self](Control&) { self->reCopyBtnClick(); };
  recoCopyBtn->action = [self](Control&) { self->recoTextCopyAction(); };
  transCopyBtn->action = [self](Control&) { self->transTextCopyAction(); };
  closeBtn->action = [self](Control&) { self->windowCloseAction(); };
  backBtn->action = [self](Control&) { self->backAction(); };
  transBtn->action = [self](Control&) { self->transAction(); };
  refreshBtn->action = [self](Control&) { self->refreshTransAction(); };
  fromPupBtn->action = [self](Control& c) { self->transFromAction(static_cast<PanelPopUpButton&>(c)); };
  toPupBtn->action = [self](Control& c) { self->transToAction(static_cast<PanelPopUpButton&>(c)); };
  recordPlayBtn->action = [self](Control&) { self->recoBofangAction(); };
  transPlayBtn->action = [self](Control&) { self->transBofangAction(); };
  sendBtn->action = [self](Control&) { self->sendTransTextAction(); };
  return root;
}

void SpeechParsingManager::viewDidLoad() {
  initUI();
  setLanguage();
}

void SpeechParsingManager::initUI() {
  auto layer = [](View& v, const Color& color, double radius = -1) {
    v.wantsLayer = true;
    v.layer.backgroundColor = color;
    if (radius >= 0) v.layer.cornerRadius = radius;
  };
  textView = ScrollViewExt::getTextView(*textScrollview);
  recoTextView = ScrollViewExt::getTextView(*recoScrollView);
  transTextView = ScrollViewExt::getTextView(*transScrollView);
  orTextView = ScrollViewExt::getTextView(*orScrollView);
  reTextView = ScrollViewExt::getTextView(*reScrollView);

  layer(*textBgview, ColorExt::mm_colorWithHexString("#292929"), 10);
  textView->drawsBackground = false;
  textView->backgroundColor = Color::clear();
  textView->textColor = Color::white();
  textView->editable = false;

  layer(*mainBgView, ColorExt::mm_colorWithHexString("#272728"), 10);
  layer(*fromLangBgview, Color::white(), 17);
  layer(*toLangBgview, Color::white(), 17);
  layer(*recoBgview, ColorExt::mm_colorWithHexString("#3d3d40"), 10);
  for (auto* v : {recoTextView.get(), transTextView.get()}) {
    v->drawsBackground = false;
    v->backgroundColor = Color::clear();
    v->textColor = Color::white();
    v->font = Font::systemFont(16);
  }
  recoTextView->editable = true;
  transTextView->editable = false;
  layer(*lineView, ColorExt::colorWithHexString("#7F7F87"));
  layer(*lineBgView, ColorExt::mm_colorWithHexString("#3d3d40"), 10);
  titleBar->layer.backgroundColor = Color::rgba(1.0, 0.5, 0.0);
  layer(*customsBgView, Color::white());
  for (auto* v : {orTextView.get(), reTextView.get()}) {
    v->drawsBackground = false;
    v->backgroundColor = Color::clear();
    v->textColor = ColorExt::colorWithHexString("#333333");
  }
  reTextView->editable = false;
  orCopyBtn->title = PLWLocalizedString::plwAppLocalizedString("复制");
  reCopyBtn->title = PLWLocalizedString::plwAppLocalizedString("复制");
  transBtn->title = PLWLocalizedString::plwAppLocalizedString("翻译");
  reTitleTF->stringValue = PLWLocalizedString::plwAppLocalizedString("译文");
  layer(*sendBtn, Color::rgba(1.0, 0.5, 0.0), 12);
  sendBtn->title = "发送";
  sendBtn->setHidden(true);
  recordPlayBtn->setHidden(true);
  transPlayBtn->setHidden(true);
}

// ---- show ----

void SpeechParsingManager::showWindow(uint64_t mode, bool withHidden) {
  windowModel = mode;
  window()->alphaValue = withHidden ? 0 : 1;
  isTrannslate = mode == 2 || (mode == 0 && LanguageManger::sharedLanguageManger().dialogMode());
  setDefault();
  setWindowFrame();
  setLanguage();
  window_->makeKeyAndOrderFront();
  window_->orderFrontRegardless();
}

void SpeechParsingManager::setDefault() {
  clearText(orTextView);
  clearText(reTextView);
  clearText(textView);
  clearText(recoTextView);
  clearText(transTextView);
  ortext.clear();
  startIndex = 0;
  ++translation_;  // answers to what the panel showed before are dropped
}

void SpeechParsingManager::setWindowFrame() {
  const Point mouse = Input::mouseLocation();
  Rect screen = Screen::mainScreen().frame;  // when no screen holds the pointer
  for (const auto& s : Screen::screens())
    if (s.frame.contains(mouse)) screen = s.frame;
  auto root = view();  // the first access loads the interface
  root->removeFromSuperview();
  auto content = window()->contentView();
  if (isTrannslate) {
    textBgview->removeFromSuperview();
    window_->setFrame({screen.x() + screen.width() - 510, screen.y() + screen.height() - 730, 500, 700}, true);
    mainBgView->removeFromSuperview();
    content->addSubview(mainBgView);
    mainBgView->setFrame(content->bounds());
  } else {
    mainBgView->removeFromSuperview();
    window_->setFrame({screen.x() + screen.width() - 288, screen.y() + 144, 278, 120}, true);
    textBgview->removeFromSuperview();
    content->addSubview(textBgview);
    textBgview->setFrame(content->bounds());
    // The text keeps its 10-point margin inside the box, under the hidden title bar.
    const Rect box = textBgview->bounds();
    const Rect inner{10, 10, std::max(0.0, box.width() - 20), std::max(0.0, box.height() - 20)};
    textScrollview->setFrame(inner);
    if (View* document = textScrollview->documentView()) document->setFrame({0, 0, inner.width(), inner.height()});
  }
}

void SpeechParsingManager::setLanguage() {
  if (!isViewLoaded()) return;
  auto& languages = LanguageManger::sharedLanguageManger();
  std::string sourceName, targetName;
  std::vector<std::string> sourceList, targetList;
  if (windowModel == 2) {
    sourceName = languages.getLanguageName(4, languages.orcFromLanguage());
    targetName = languages.getLanguageName(3, languages.orcToLanguage());
    sourceList = languages.getLanguageNameList(4);
    targetList = languages.getLanguageNameList(3);
    fromLanguage = languages.orcFromLanguage();
    toLanguage = languages.orcToLanguage();
  } else {
    sourceName = languages.getAsrLanguageName();
    targetName = languages.getAsrToLanguageName();
    sourceList = languages.getLanguageNameList(2);
    targetList = languages.getLanguageNameList(3);
    fromLanguage = languages.audioLanguage();
    toLanguage = languages.audioToLanguage();
  }
  for (auto* b : {fromPupBtn.get(), toPupBtn.get(), orBtn.get(), reBtn.get()}) b->removeAllItems();
  fromPupBtn->addItemsWithTitles(sourceList);
  fromPupBtn->selectItemWithTitle(sourceName);
  toPupBtn->addItemsWithTitles(targetList);
  toPupBtn->selectItemWithTitle(targetName);
  orBtn->addItemsWithTitles(targetList);
  orBtn->selectItemWithTitle(targetName);
  reBtn->addItemsWithTitles(sourceList);
  reBtn->selectItemWithTitle(sourceName);
}

void SpeechParsingManager::hiden() {
  if (window_) window_->orderOut();
}

// ---- texts ----

std::shared_ptr<TextView> SpeechParsingManager::shownTextView() {
  view();
  return isTrannslate ? recoTextView : textView;
}

void SpeechParsingManager::setRplText(const std::string& text) {
  auto shown = shownTextView();
  std::string s = shown->string();
  const size_t at = ortext.empty() ? std::string::npos : s.rfind(ortext);
  if (at != std::string::npos) s.replace(at, ortext.size(), text);
  else s += text;
  ortext = text;
  shown->setString(s);
}

void SpeechParsingManager::setRpdText(const std::string& text) {
  auto shown = shownTextView();
  shown->setString(shown->string() + text);
  ortext = text;
}

std::string SpeechParsingManager::getOrResultStr() {
  view();
  return windowModel == 2 ? recoTextView->string() : textView->string();
}

// ---- translation ----

void SpeechParsingManager::beginTranslators() { translators(); }

void SpeechParsingManager::translators() {
  const std::string text = shownTextView()->string();
  const uint64_t number = ++translation_;
  WLActionManager::requestTranslateText(
      text, "auto", toLanguage,
      [this, number](const std::string& result) {
        if (number != translation_) {
          WL_LOG("丢弃过期的翻译结果");
          return;
        }
        transTextView->setString(result);
        transText = result;
        returnTranslationResult();
      },
      [this, number](const platform::Error&) {
        if (number != translation_) return;
        transTextView->setString(PLWLocalizedString::plwAppLocalizedString("翻译失败"));
      });
}

void SpeechParsingManager::returnTranslationResult() {
  if (windowModel == 0 && !LanguageManger::sharedLanguageManger().dialogMode() && block) block(transText);
}

void SpeechParsingManager::transFromAction(PanelPopUpButton& sender) {
  const std::string name = sender.titleOfSelectedItem();
  fromPupBtn->selectItemWithTitle(name);
  fromLanguage = LanguageManger::sharedLanguageManger().getLanguageValue(windowModel == 2 ? 4 : 2, name);
  translators();
}

void SpeechParsingManager::transToAction(PanelPopUpButton& sender) {
  const std::string name = sender.titleOfSelectedItem();
  toPupBtn->selectItemWithTitle(name);
  toLanguage = LanguageManger::sharedLanguageManger().getLanguageValue(3, name);
  translators();
}

// ---- copy and speech ----

void SpeechParsingManager::copyAndPasteResult(const std::string& text) {
  auto& pasteboard = Pasteboard::general();
  pasteboard.clearContents();
  const bool ok = pasteboard.setString(text);
  if (ok) WLToastManager::sharedWLToastManager().showText("复制成功", 1);
  else WL_LOG("将内容复制到粘贴板, 结果： %d", 0);
}

void SpeechParsingManager::orCopyBtnClick() { copyAndPasteResult(orTextView->string()); }
void SpeechParsingManager::reCopyBtnClick() { copyAndPasteResult(reTextView->string()); }
void SpeechParsingManager::recoTextCopyAction() { copyAndPasteResult(recoTextView->string()); }
void SpeechParsingManager::transTextCopyAction() { copyAndPasteResult(transTextView->string()); }

void SpeechParsingManager::recoBofangAction() {
  if (recoTextView && !recoTextView->string().empty()) speakText(recoTextView->string());
}
void SpeechParsingManager::transBofangAction() {
  if (transTextView && !transTextView->string().empty()) speakText(transTextView->string());
}

void SpeechParsingManager::speakText(const std::string& text) {
  platform::SpeechSynthesizer::shared().speak({text, "en-US", 0.5, 1.0, 1.0});
}

void SpeechParsingManager::resetForTesting() {
  if (window_) window_->orderOut();
  window_.reset();
  setView(nullptr);
  textBgview.reset();
  mainBgView.reset();
  windowModel = 1;
  isTrannslate = false;
  ortext.clear();
  transText.clear();
  fromLanguage.clear();
  toLanguage.clear();
  block = nullptr;
  ++translation_;
}

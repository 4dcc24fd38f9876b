// The speech result and translation panel: one floating non-activating panel in
// which a voice input shows its partial and final text, and in which recognised or
// OCR text is translated. Single pane (278 x 120, bottom right) for plain voice
// input and voice translation typing; two panes (500 x 700, top right) for
// screenshot translation and voice translation in dialog mode. One instance; every
// construction yields it. Main thread only.
//
// Translation answers are numbered: one that belongs to an earlier text (a later
// request or a new show came first) is dropped, and a failure is shown as a failure,
// never as a translation, and never pasted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

// A pop-up button: a list of titles, one of them selected and shown. A click opens a
// menu of the titles (the selected one checked); choosing one selects it and sends
// the button's action.
// Items are kept as the language lists give them and shown in the UI language.
class PanelPopUpButton : public platform::ui::Button {
 public:
  using Button::Button;
  void mouseDown(const platform::ui::Event& e) override;
  // The menu of the last click.
  std::shared_ptr<platform::ui::Menu> menu() const { return menu_; }
  void removeAllItems();
  void addItemsWithTitles(const std::vector<std::string>& titles);
  // Selects the first item with the title; nothing is selected when none has it.
  void selectItemWithTitle(const std::string& title);
  void selectItemAtIndex(int64_t index);
  const std::vector<std::string>& itemTitles() const { return items_; }
  int64_t indexOfSelectedItem() const { return selected_; }
  std::string titleOfSelectedItem() const;
  void setTitle(const std::string& text) { title = text; }

 private:
  std::vector<std::string> items_;
  int64_t selected_ = -1;
  std::shared_ptr<platform::ui::Menu> menu_;
};

class SpeechParsingManager : public platform::ui::ViewController {
 public:
  static SpeechParsingManager& sharedSpeechParsingManager();
  // Construction with the interface file name: the one instance.
  static SpeechParsingManager& initWithNibName(const std::string& nibName);

  // 0 voice translation typing, 1 other voice input, 2 screenshot translation.
  void showWindow(uint64_t mode, bool withHidden);
  void setRplText(const std::string& text);
  void setRpdText(const std::string& text);
  void beginTranslators();
  std::string getOrResultStr();
  std::string getReResultStr() const { return transText; }
  void hiden();

  // Actions of the interface.
  void orCopyBtnClick();
  void reCopyBtnClick();
  void recoTextCopyAction();
  void transTextCopyAction();
  void windowCloseAction() { hiden(); }
  void backAction() { hiden(); }
  void transAction() { translators(); }
  void refreshTransAction() { translators(); }
  void transFromAction(PanelPopUpButton& sender);
  void transToAction(PanelPopUpButton& sender);
  void recoBofangAction();
  void transBofangAction();
  void sendTransTextAction() {}

  std::shared_ptr<platform::ui::Panel> window();

  uint64_t windowModel = 1;
  bool isTrannslate = false;
  std::string ortext;
  std::string transText;
  std::string fromLanguage;
  std::string toLanguage;
  int64_t startIndex = 0;
  bool isShow = false;
  bool isfirst = false;
  std::string pastext;
  // Receives the translation to paste.
  std::function<void(const std::string&)> block;

  // Outlets.
  std::shared_ptr<platform::ui::View> textBgview;
  std::shared_ptr<platform::ui::ScrollView> textScrollview;
  std::shared_ptr<platform::ui::TextView> textView;
  std::shared_ptr<platform::ui::View> mainBgView;
  std::shared_ptr<platform::ui::View> fromLangBgview;
  std::shared_ptr<PanelPopUpButton> fromPupBtn;
  std::shared_ptr<platform::ui::View> toLangBgview;
  std::shared_ptr<PanelPopUpButton> toPupBtn;
  std::shared_ptr<platform::ui::View> recoBgview;
  std::shared_ptr<platform::ui::ScrollView> recoScrollView;
  std::shared_ptr<platform::ui::TextView> recoTextView;
  std::shared_ptr<platform::ui::View> lineView;
  std::shared_ptr<platform::ui::View> transBgView;
  std::shared_ptr<platform::ui::ScrollView> transScrollView;
  std::shared_ptr<platform::ui::TextView> transTextView;
  std::shared_ptr<platform::ui::View> lineBgView;
  std::shared_ptr<platform::ui::View> titleBar;
  std::shared_ptr<platform::ui::View> customsBgView;
  std::shared_ptr<PanelPopUpButton> orBtn;
  std::shared_ptr<PanelPopUpButton> reBtn;
  std::shared_ptr<platform::ui::ScrollView> orScrollView;
  std::shared_ptr<platform::ui::TextView> orTextView;
  std::shared_ptr<platform::ui::ScrollView> reScrollView;
  std::shared_ptr<platform::ui::TextView> reTextView;
  std::shared_ptr<platform::ui::Button> orCopyBtn;
  std::shared_ptr<platform::ui::Button> reCopyBtn;
  std::shared_ptr<platform::ui::Button> transBtn;
  std::shared_ptr<platform::ui::TextField> reTitleTF;
  std::shared_ptr<platform::ui::Button> closeBtn;
  std::shared_ptr<platform::ui::Button> sendBtn;
  std::shared_ptr<platform::ui::Button> recordPlayBtn;
  std::shared_ptr<platform::ui::Button> transPlayBtn;
  // The two-pane view's own buttons (copy, play, close, back, refresh).
  std::shared_ptr<platform::ui::Button> recoCopyBtn;
  std::shared_ptr<platform::ui::Button> transCopyBtn;
  std::shared_ptr<platform::ui::Button> backBtn;
  std::shared_ptr<platform::ui::Button> refreshBtn;

  void resetForTesting();

 protected:
  std::shared_ptr<platform::ui::View> loadView() override;
  void viewDidLoad() override;

 private:
  SpeechParsingManager() = default;
  void initUI();
  void setDefault();
  void setWindowFrame();
  void setLanguage();
  void translators();
  void returnTranslationResult();
  void copyAndPasteResult(const std::string& text);
  void speakText(const std::string& text);
  std::shared_ptr<platform::ui::TextView> shownTextView();

  std::shared_ptr<platform::ui::Panel> window_;
  uint64_t translation_ = 0;  // number of the newest translation request or show
};

#include "platform/ui/dialogs.h"

#include <algorithm>
#include <deque>

#include "platform/log.h"
#include "platform/runloop.h"
#include "platform/ui/backend.h"

namespace platform::ui {

namespace {
using AlertAnswer = std::variant<int64_t, std::string>;
using PanelAnswer = std::optional<std::vector<std::string>>;

struct ScriptState {
  std::deque<AlertAnswer> alerts;
  std::deque<PanelAnswer> panels;
  std::vector<std::shared_ptr<Alert>> shownAlerts;
  std::vector<std::shared_ptr<SavePanel>> shownPanels;
};
ScriptState& script() {
  static auto* s = new ScriptState();
  return *s;
}

constexpr double kAlertWidth = 420;
constexpr double kMargin = 20;
constexpr double kButtonHeight = 28;

std::optional<AlertAnswer> takeAlertAnswer() {
  auto& q = script().alerts;
  if (q.empty()) return std::nullopt;
  AlertAnswer a = q.front();
  q.pop_front();
  return a;
}

std::optional<PanelAnswer> takePanelAnswer() {
  auto& q = script().panels;
  if (q.empty()) return std::nullopt;
  PanelAnswer a = q.front();
  q.pop_front();
  return a;
}

void applyAnswer(Alert& alert, const AlertAnswer& answer) {
  if (auto* code = std::get_if<int64_t>(&answer)) {
    int64_t index = *code - ModalResponse::firstButton;
    if (index < 0 || !alert.pressButtonAtIndex(static_cast<size_t>(index)))
      WL_LOG("scripted alert answer %lld names no button", static_cast<long long>(*code));
  } else if (!alert.pressButton(std::get<std::string>(answer))) {
    WL_LOG("scripted alert answer names no button");
  }
}
}  // namespace

// ---- Alert

Button& Alert::addButtonWithTitle(const std::string& title) {
  auto b = Button::withTitle(title);
  b->bezelStyle = BezelStyle::rounded;
  const int64_t response = ModalResponse::firstButton + static_cast<int64_t>(buttons_.size());
  if (buttons_.empty()) b->keyEquivalent = "\r";
  b->tag = response;
  std::weak_ptr<Alert> weak = weak_from_this();
  b->action = [weak, response](Control&) {
    if (auto self = weak.lock()) self->finish(response);
  };
  buttons_.push_back(b);
  return *b;
}

std::vector<std::string> Alert::buttonTitles() const {
  std::vector<std::string> t;
  for (auto& b : buttons_) t.push_back(b->title);
  return t;
}

void Alert::buildWindow() {
  if (buttons_.empty()) addButtonWithTitle("OK");
  const double textWidth = kAlertWidth - 2 * kMargin;
  Font messageFont = Font::boldSystemFont(13), infoFont = Font::systemFont(11);
  Size m = TextMeasurer::size(messageText, messageFont, textWidth);
  Size i = informativeText.empty() ? Size{0, 0} : TextMeasurer::size(informativeText, infoFont, textWidth);
  const double height = kMargin + kButtonHeight + 16 + (i.height > 0 ? i.height + 8 : 0) + m.height + kMargin;

  window_ = std::make_shared<Panel>(Rect{0, 0, kAlertWidth, height}, StyleMask::titled);
  auto content = window_->contentView();
  double x = kAlertWidth - kMargin;
  for (auto& b : buttons_) {  // first button rightmost
    double w = std::max(82.0, TextMeasurer::size(b->title, b->font).width + 32);
    x -= w;
    b->setFrame({x, kMargin, w, kButtonHeight});
    b->removeFromSuperview();
    content->addSubview(b);
    x -= 12;
  }
  double y = kMargin + kButtonHeight + 16;
  if (i.height > 0) {
    auto info = TextField::labelWithString(informativeText);
    info->font = infoFont;
    info->setFrame({kMargin, y, textWidth, i.height});
    info->identifier = "informativeText";
    content->addSubview(info);
    y += i.height + 8;
  }
  auto message = TextField::labelWithString(messageText);
  message->font = messageFont;
  message->setFrame({kMargin, y, textWidth, m.height});
  message->identifier = "messageText";
  content->addSubview(message);
}

void Alert::beginSheetModalForWindow(Window* parent, std::function<void(int64_t)> completion) {
  show(parent, std::move(completion), true);
}

void Alert::show(Window* parent, std::function<void(int64_t)> completion, bool takeScriptedAnswer) {
  if (showing_) return;
  buildWindow();
  completion_ = std::move(completion);
  showing_ = true;
  parent_ = parent;
  script().shownAlerts.push_back(shared_from_this());
  if (parent) {
    std::weak_ptr<Alert> weak = weak_from_this();
    parent->beginSheet(window_, [weak](int64_t response) {
      if (auto self = weak.lock()) self->complete(response);
    });
  } else {
    window_->setLevel(WindowLevel::modalPanel);
    window_->center();
    window_->makeKeyAndOrderFront();
  }
  if (!takeScriptedAnswer) return;
  if (auto answer = takeAlertAnswer()) {
    std::weak_ptr<Alert> weak = weak_from_this();
    MainQueue::post([weak, a = *answer] {
      if (auto self = weak.lock()) applyAnswer(*self, a);
    });
  }
}

int64_t Alert::runModal() {
  auto answer = takeAlertAnswer();
  if (!answer) {
    WL_LOG("modal alert without an answer: aborted");
    return ModalResponse::abort;
  }
  int64_t result = ModalResponse::abort;
  show(nullptr, [&result](int64_t r) { result = r; }, false);
  applyAnswer(*this, *answer);
  if (showing_) finish(ModalResponse::abort);
  return result;
}

bool Alert::pressButton(const std::string& title) {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->title == title) return pressButtonAtIndex(i);
  return false;
}

bool Alert::pressButtonAtIndex(size_t index) {
  if (!showing_ || index >= buttons_.size()) return false;
  buttons_[index]->performClick();
  return true;
}

void Alert::finish(int64_t response) {
  if (!showing_) return;
  if (parent_) {
    parent_->endSheet(window_.get(), response);  // the sheet's handler completes
    return;
  }
  complete(response);
}

void Alert::complete(int64_t response) {
  if (!showing_) return;
  auto self = shared_from_this();
  showing_ = false;
  parent_ = nullptr;
  auto& list = script().shownAlerts;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  auto completion = std::move(completion_);
  completion_ = nullptr;
  window_->orderOut();
  if (completion) completion(response);
}

std::vector<std::shared_ptr<Alert>> Alert::shownAlerts() { return script().shownAlerts; }

// ---- Panels

void SavePanel::beginSheetModalForWindow(Window* parent, std::function<void(int64_t)> completion) {
  show(parent, std::move(completion), true);
}

void SavePanel::show(Window* parent, std::function<void(int64_t)> completion, bool takeScriptedAnswer) {
  if (showing_) return;
  showing_ = true;
  parent_ = parent;
  completion_ = std::move(completion);
  urls_.clear();
  script().shownPanels.push_back(shared_from_this());
  if (!takeScriptedAnswer) return;
  if (auto answer = takePanelAnswer()) {
    std::weak_ptr<SavePanel> weak = weak_from_this();
    MainQueue::post([weak, a = *answer] {
      if (auto self = weak.lock()) self->answer(a);
    });
  } else if (const auto parts = installedBackend(); parts->savePanelPresenter) {
    parts->savePanelPresenter(shared_from_this());
  }
}

int64_t SavePanel::runModal() {
  auto answer = takePanelAnswer();
  if (!answer) {
    WL_LOG("modal panel without an answer: cancelled");
    return ModalResponse::cancel;
  }
  int64_t result = ModalResponse::cancel;
  show(nullptr, [&result](int64_t r) { result = r; }, false);
  this->answer(*answer);
  return result;
}

void SavePanel::answer(std::optional<std::vector<std::string>> paths) { finish(std::move(paths)); }

void SavePanel::finish(std::optional<std::vector<std::string>> paths) {
  if (!showing_) return;
  auto self = shared_from_this();
  showing_ = false;
  parent_ = nullptr;
  auto& list = script().shownPanels;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  bool ok = paths.has_value() && !paths->empty();
  urls_ = ok ? *paths : std::vector<std::string>{};
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(ok ? ModalResponse::ok : ModalResponse::cancel);
}

std::vector<std::shared_ptr<SavePanel>> SavePanel::shownPanels() { return script().shownPanels; }

// ---- Script

void DialogScript::answerNextAlert(int64_t response) { script().alerts.push_back(response); }
void DialogScript::answerNextAlertWithButton(const std::string& title) { script().alerts.push_back(title); }
void DialogScript::answerNextPanel(std::vector<std::string> paths) { script().panels.push_back(std::move(paths)); }
void DialogScript::cancelNextPanel() { script().panels.push_back(std::nullopt); }
size_t DialogScript::pendingAnswers() { return script().alerts.size() + script().panels.size(); }
void DialogScript::resetForTesting() {
  auto& s = script();
  s.alerts.clear();
  s.panels.clear();
  s.shownAlerts.clear();
  s.shownPanels.clear();
}

}  // namespace platform::ui

#include "foundation/WLToastManager.h"

using namespace platform::ui;

WLToastManager& WLToastManager::sharedWLToastManager() {
  static auto* t = new WLToastManager();
  return *t;
}

WLToastManager::WLToastManager() { build(); }

void WLToastManager::build() {
  auto window = std::make_shared<Window>(Rect{0, 100, 200, 100}, StyleMask::borderless, BackingStore::buffered, false);
  window->center();
  window->contentMaxSize = Size{200, 100};
  window->setLevel(WindowLevel::floating);
  window->backgroundColor = Color::clear();
  window->opaque = false;
  window->restorable = false;

  auto view = std::make_shared<View>(Rect{0, 0, 200, 100});
  view->wantsLayer = true;
  view->layer.masksToBounds = true;
  view->layer.cornerRadius = 8;
  view->layer.backgroundColor = Color::black().withAlpha(0.8);

  textBtn = std::make_shared<Button>(view->bounds());
  textBtn->wantsLayer = true;
  textBtn->bordered = false;
  textBtn->contentTintColor = Color::white();
  textBtn->font = Font::systemFont(16, FontWeight::medium);
  view->addSubview(textBtn);
  window->contentView()->addSubview(view);
  setWindow(window);
}

void WLToastManager::cancelPendingClose() {
  if (pendingClose_) platform::MainQueue::cancel(pendingClose_);
  pendingClose_ = {};
}

void WLToastManager::present(const std::string& text) {
  cancelPendingClose();
  textBtn->title = text;
  window()->orderFrontRegardless();
}

void WLToastManager::showText(const std::string& text, int64_t time) {
  present(text);
  window()->setLevel(WindowLevel::status);
  const double seconds = time > 0 ? static_cast<double>(time) : 0.0;
  pendingClose_ = platform::MainQueue::postAfter(seconds, [this] {
    pendingClose_ = {};
    window()->close();
  });
}

void WLToastManager::showText(const std::string& text) { present(text); }

void WLToastManager::hidden() {
  cancelPendingClose();
  window()->close();
}

void WLToastManager::resetForTesting() {
  auto& t = sharedWLToastManager();
  t.cancelPendingClose();
  if (t.isWindowLoaded()) t.window()->orderOut();
  t.build();
}

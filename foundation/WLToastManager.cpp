#include "foundation/WLToastManager.h"

#include <algorithm>

#include "platform/ui/text.h"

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
  textBtn->wraps = true;
  view->addSubview(textBtn);
  window->contentView()->addSubview(view);
  setWindow(window);
}

void WLToastManager::cancelPendingClose() {
  if (pendingClose_) platform::MainQueue::cancel(pendingClose_);
  pendingClose_ = {};
}

void WLToastManager::fitToText(const std::string& text) {
  constexpr double kMinWidth = 200, kMinHeight = 100, kMaxWidth = 360, kPadding = 16;
  const double oneLine = TextMeasurer::size(text, textBtn->font).width;
  const double width = std::clamp(oneLine + 2 * kPadding, kMinWidth, kMaxWidth);
  const double height =
      std::max(kMinHeight, TextMeasurer::size(text, textBtn->font, width - 2 * kPadding).height + 2 * kPadding);
  const Size size{width, height};
  auto w = window();
  if (w->contentView()->frame().size == size) return;
  w->contentMaxSize = size;
  w->setContentSize(size);
  if (auto* dark = textBtn->superview()) dark->setFrame(Rect{{0, 0}, size});
  // A longer text keeps a margin inside the dark box.
  const bool built = width == kMinWidth && height == kMinHeight;
  textBtn->setFrame(built ? Rect{{0, 0}, size} : Rect{kPadding, kPadding, width - 2 * kPadding, height - 2 * kPadding});
  w->center();
}

void WLToastManager::present(const std::string& text) {
  cancelPendingClose();
  fitToText(text);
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

#include "translate/TranslateWindowController.h"

#include "config/DeviceConfigManger.h"
#include "foundation/ColorExt.h"
#include "foundation/WindowExt.h"
#include "platform/log.h"
#include "platform/ui/screen.h"
#include "translate/Configuration.h"
#include "translate/DarkModeManager.h"
#include "translate/SelectionReader.h"
#include "translate/Snip.h"
#include "translate/TranslateViewController.h"
#include "translate/TranslateWindow.h"

using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Screen;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::Window;

bool pointInRectInclusive(double x, double y, double originX, double originY, double width, double height) {
  return x >= originX && y >= originY && x <= originX + width && y <= originY + height;
}

// ---- search button ----

namespace {
constexpr double kButtonInset = 5;
}

std::shared_ptr<View> TransSouSuoViewController::loadView() {
  auto root = std::make_shared<View>();
  root->wantsLayer = true;
  root->layer.cornerRadius = 4;
  root->layer.masksToBounds = true;
  excuteLight<View>(
      root,
      [](View& v) {
        v.layer.backgroundColor = Color::rgba(1, 0, 0);
        v.layer.borderWidth = 0;
      },
      [](View& v) {
        v.layer.backgroundColor =
            ColorExt::colorWithHexString("#" + DeviceConfigManger::sharedDeviceConfigManger().getThemeColorName());
        v.layer.borderColor = Color::white().withAlpha(0.15);
        v.layer.borderWidth = 1;
      });
  return root;
}

Size TransSouSuoViewController::preferredSize() {
  auto image = Image::named("icon_sousuo");
  const Size s = image ? image->size() : Size{24, 24};
  return {s.width + 2 * kButtonInset, s.height + 2 * kButtonInset};
}

void TransSouSuoViewController::viewDidLoad() {
  auto root = view();
  root->setHidden(false);
  souSuoButton = std::make_shared<platform::ui::Button>();
  souSuoButton->bordered = false;
  souSuoButton->bezelStyle = platform::ui::BezelStyle::regularSquare;
  souSuoButton->buttonType = platform::ui::ButtonType::toggle;
  souSuoButton->image = Image::named("icon_sousuo");
  std::weak_ptr<TransSouSuoViewController> weak = weak_from_this();
  souSuoButton->action = [weak](platform::ui::Control&) {
    if (auto self = weak.lock()) self->sousuoAction();
  };
  const Size s = preferredSize();
  root->setFrameSize(s);
  souSuoButton->setFrame({kButtonInset, kButtonInset, s.width - 2 * kButtonInset, s.height - 2 * kButtonInset});
  root->addSubview(souSuoButton);
}

void TransSouSuoViewController::show() {
  view()->setHidden(false);
  // Held strongly: the button hides on time even when nothing else keeps it.
  auto self = shared_from_this();
  platform::MainQueue::postAfter(kShowSeconds, [self] { self->view()->setHidden(true); });
}

void TransSouSuoViewController::hidden() { view()->setHidden(true); }

void TransSouSuoViewController::sousuoAction() {
  view()->setHidden(true);
  if (delegate) delegate->souSuoClick();
}

// ---- window controller ----

TranslateWindowController& TranslateWindowController::shared() {
  static TranslateWindowController* instance = new TranslateWindowController();
  return *instance;
}

TranslateWindowController::TranslateWindowController() { setWindow(std::make_shared<TranslateWindow>()); }

void TranslateWindowController::resetForTesting() {
  if (auto w = window()) w->close();
  setWindow(std::make_shared<TranslateWindow>());
  viewController_.reset();
  search_.reset();
  lastFront_.reset();
  contentText_.clear();
}

std::shared_ptr<Window> TranslateWindowController::replaceWindow() {
  auto previous = isWindowLoaded() ? window() : nullptr;
  auto next = std::make_shared<TranslateWindow>();
  setWindow(next);
  // A pinned pop-up is kept on purpose; anything else replaced would be left behind.
  const bool pinnedPopUp = previous && previous->contentViewController() && Configuration::shared().isPin() &&
                           std::dynamic_pointer_cast<TranslateViewController>(previous->contentViewController());
  if (previous && !pinnedPopUp) previous->close();
  return next;
}

void TranslateWindowController::saveFrontmostApplication() {
  const auto front = platform::ui::Workspace::shared().frontmostApplication();
  if (front.bundleIdentifier != platform::ui::Application::shared().info().bundleIdentifier) lastFront_ = front;
}

void TranslateWindowController::selectionTranslate() {
  saveFrontmostApplication();
  if (Snip::shared().isSnapshotting()) return;
  auto window = replaceWindow();
  auto search = std::make_shared<TransSouSuoViewController>();
  search->delegate = this;
  window->setContentViewController(search);
  window->setContentSize(search->preferredSize());
  search_ = search;
  SelectionReader::getText([this, search](const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    // A later selection has taken over.
    if (search_.lock() != search) return;
    contentText_ = *text;
    search->show();
    ensureShowAtMouseLocation();
  });
}

void TranslateWindowController::souSuoClick() {
  auto window = replaceWindow();
  auto controller = std::make_shared<TranslateViewController>();
  viewController_ = controller;
  search_.reset();
  controller->attachToWindow(window);
  ensureShowAtMouseLocation();
  controller->viewDidAppear();
  if (!contentText_.empty()) {
    controller->translateText(contentText_);
  } else {
    controller->resetWithState("划词翻译没有获取到文本");
    controller->resetQueryViewHeightConstraint();
  }
}

void TranslateWindowController::inputTranslate() {
  saveFrontmostApplication();
  if (Snip::shared().isSnapshotting()) return;
  Configuration::shared().setIsFold(false);
  // With no pop-up of its own there would be nothing to type into: one is made.
  auto controller = viewController();
  if (!controller || controller->window() != window()) {
    auto w = replaceWindow();
    controller = std::make_shared<TranslateViewController>();
    viewController_ = controller;
    search_.reset();
    controller->attachToWindow(w);
    controller->viewDidAppear();
  }
  controller->updateFoldState(false);
  controller->resetWithState(kInputHelpText);
  ensureShowAtMouseLocation();
  auto w = window();
  w->makeKeyAndOrderFront();
  if (!w->isKeyWindow()) platform::ui::Application::shared().activateIgnoringOtherApps(true);
}

void TranslateWindowController::rerty() {
  if (Snip::shared().isSnapshotting()) return;
  auto controller = viewController();
  auto w = window();
  if (controller && w && platform::ui::WindowServer::shared().keyWindow() == w.get()) controller->retry();
}

void TranslateWindowController::activeLastFrontmostApplication() {
  if (lastFront_ && !platform::ui::Workspace::shared().isTerminated(*lastFront_))
    platform::ui::Workspace::shared().activateApplication(*lastFront_);
  lastFront_.reset();
}

void TranslateWindowController::hidden() {
  if (auto w = window()) w->orderOut();
}

void TranslateWindowController::showAtMouseLocation() {
  auto w = window();
  if (!w) return;
  const Point mouse = platform::ui::Input::mouseLocation();
  const auto screens = Screen::screens();
  const Screen* screen = nullptr;
  for (const auto& s : screens)
    if (s.frame.contains(mouse)) {
      screen = &s;
      break;
    }
  if (!screen)
    for (const auto& s : screens)
      if (pointInRectInclusive(mouse.x, mouse.y, s.frame.x(), s.frame.y(), s.frame.width(), s.frame.height())) {
        screen = &s;
        break;
      }
  if (!screen) return;
  const Rect area = screen->visibleFrame;
  const Size size = w->frame().size;
  Point p = mouse;
  p.x = std::max(p.x, area.x() + 10);
  p.y = std::max(p.y, area.y() + size.height + 10);
  p.x = std::min(p.x, area.x() + area.width() - size.width - 10);
  p.y = std::min(p.y, area.y() + area.height() - 10);
  w->makeKeyAndOrderFront();
  if (!w->isKeyWindow()) platform::ui::Application::shared().activateIgnoringOtherApps(true);
  WindowExt::setTopLeft(*w, p);
}

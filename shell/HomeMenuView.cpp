#include "shell/HomeMenuView.h"

#include "config/DeviceConfigManger.h"
#include "config/LanguageManger.h"
#include "foundation/ColorExt.h"

using namespace platform::ui;

std::shared_ptr<HomeMenuView> HomeMenuView::loadFromNib() {
  auto menu = std::make_shared<HomeMenuView>();
  auto constraint = std::make_shared<HomeMenuConstraint>();
  menu->nibObjects_.push_back(constraint);
  menu->topTraint = constraint;
  std::weak_ptr<HomeMenuView> weak = menu;
  auto makeButton = [&](std::weak_ptr<Button>& outlet) {
    auto b = std::make_shared<Button>();
    b->bordered = false;
    b->font = Font::systemFont(14);
    b->action = [weak](Control& c) {
      if (auto self = weak.lock()) self->btnAction(static_cast<Button&>(c));
    };
    menu->addSubview(b);
    outlet = b;
  };
  makeButton(menu->settingBtn);
  makeButton(menu->supportBtn);
  makeButton(menu->feedbackBtn);
  menu->awakeFromNib();
  return menu;
}

HomeMenuView::~HomeMenuView() {
  for (auto id : observers_) platform::NotificationCenter::defaultCenter().removeObserver(id);
}

void HomeMenuView::awakeFromNib() {
  wantsLayer = true;
  layer.backgroundColor = ColorExt::colorWithHexString("F3F3F3");
  setUILanage();
  std::weak_ptr<View> weak = weak_from_this();
  auto refresh = [weak](const platform::Notification&) {
    if (auto self = std::static_pointer_cast<HomeMenuView>(weak.lock())) self->setUILanage();
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver("RefreshLanguageNotification", refresh));
  observers_.push_back(center.addObserver("RefreshViewNotification", refresh));
}

void HomeMenuView::setUILanage() {
  auto& languages = LanguageManger::sharedLanguageManger();
  auto setting = settingBtn.lock(), support = supportBtn.lock(), feedback = feedbackBtn.lock();
  if (setting) setting->title = languages.optionText("软件设置");
  if (support) support->title = languages.optionText("技术支持");
  if (feedback) feedback->title = languages.optionText("意见反馈");
  const bool partner = DeviceConfigManger::sharedDeviceConfigManger().isTamsor();
  if (support) support->setHidden(partner);
  if (auto c = topTraint.lock()) c->constant = partner ? 0 : kButtonHeight;
  layoutButtons();
}

void HomeMenuView::setFrame(Rect frame) {
  View::setFrame(frame);
  layoutButtons();
}

void HomeMenuView::layoutButtons() {
  const Size s = frame().size;
  const double gap = topTraint.lock() ? topTraint.lock()->constant : kButtonHeight;
  // From the top: settings, support, then feedback `gap` below the settings button.
  if (auto b = settingBtn.lock()) b->setFrame({0, s.height - kButtonHeight, s.width, kButtonHeight});
  if (auto b = supportBtn.lock()) b->setFrame({0, s.height - 2 * kButtonHeight, s.width, kButtonHeight});
  if (auto b = feedbackBtn.lock()) b->setFrame({0, s.height - 2 * kButtonHeight - gap, s.width, kButtonHeight});
}

void HomeMenuView::btnAction(Button& pressed) {
  int64_t operation = 0;
  if (&pressed == settingBtn.lock().get()) operation = 100;
  else if (&pressed == supportBtn.lock().get()) operation = 101;
  else if (&pressed == feedbackBtn.lock().get()) operation = 102;
  if (delegate) delegate->menuOperationWith(operation);
}

bool HomeMenuView::popUpBelow(const View& anchor) {
  if (!Menu::hasPresenter()) return false;
  popUpMenu_ = std::make_shared<Menu>();
  std::weak_ptr<HomeMenuView> weak = std::static_pointer_cast<HomeMenuView>(shared_from_this());
  for (auto* outlet : {&settingBtn, &supportBtn, &feedbackBtn}) {
    auto button = outlet->lock();
    if (!button || button->isHidden()) continue;
    std::weak_ptr<Button> pressed = button;
    popUpMenu_->addItem(std::make_shared<MenuItem>(button->title, [weak, pressed](MenuItem&) {
      auto self = weak.lock();
      if (auto b = pressed.lock(); self && b) self->btnAction(*b);
    }));
  }
  return popUpMenu_->popUpMenuPositioningItem(nullptr, {0, 0}, &anchor);
}

// The home window's drop-down menu: software settings (operation 100), technical
// support (101) and feedback (102). Titles follow the UI language; the support
// entry is hidden for the partner device line, and the feedback entry moves up in
// its place (topTraint 0 instead of 44). Built as the interface "HomeMenuView"
// describes it: 160 x 132 points, the buttons from the top. Where pop-up menus reach
// the desktop, the same entries open as a menu below the settings button instead (a
// view of the window would sit under its web pages).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/notification_center.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

class HomeMenuViewDelegate {
 public:
  virtual ~HomeMenuViewDelegate() = default;
  virtual void menuOperationWith(int64_t tag) = 0;
};

// The one layout constraint of the menu: the feedback button's distance below the
// settings button's bottom, less the support button's height.
struct HomeMenuConstraint {
  double constant = 44;
};

class HomeMenuView : public platform::ui::View {
 public:
  static constexpr double kButtonHeight = 44;
  // The interface "HomeMenuView": the view with its outlets, then awakeFromNib.
  static std::shared_ptr<HomeMenuView> loadFromNib();
  ~HomeMenuView() override;

  void awakeFromNib();
  void setUILanage();
  void btnAction(platform::ui::Button& pressed);
  void setFrame(platform::ui::Rect frame) override;
  // Opens the visible buttons as a pop-up menu below the anchor; a choice is the
  // button's press. False when no desktop shows pop-up menus.
  bool popUpBelow(const platform::ui::View& anchor);
  std::shared_ptr<platform::ui::Menu> popUpMenu() const { return popUpMenu_; }

  std::weak_ptr<platform::ui::Button> settingBtn, supportBtn, feedbackBtn;
  std::weak_ptr<HomeMenuConstraint> topTraint;
  HomeMenuViewDelegate* delegate = nullptr;

  HomeMenuView() : View(platform::ui::Rect{0, 0, 160, 132}) {}

 private:
  void layoutButtons();
  std::vector<platform::NotificationCenter::ObserverId> observers_;
  std::shared_ptr<platform::ui::Menu> popUpMenu_;
  // What the outlets point to (the interface file owns them).
  std::vector<std::shared_ptr<void>> nibObjects_;
};

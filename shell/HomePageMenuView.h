// The home window's tab bar: one button per visible entry of the model's tab list
// (the device tab first, then the AI tabs) in a horizontal scroller. The button of
// list entry i carries the tag 240 + i; hidden entries keep their index and get no
// button. Pressing a tab selects it, scrolls the bar 120 points towards it and
// reports its tag to the delegate. HomeFirstBtn, the device tab, also shows the
// model's tab image, the connection icon and the battery icon, and follows the
// device record on "RefreshViewNotification" while it is in the bar.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DeviceConfigModel.h"
#include "platform/notification_center.h"
#include "platform/ui/controls.h"

class HomeTopBarViewDelegate {
 public:
  virtual ~HomeTopBarViewDelegate() = default;
  virtual void topTabAction(int64_t tag) = 0;
};

class HomeFirstBtn : public platform::ui::Button {
 public:
  HomeFirstBtn();
  ~HomeFirstBtn() override;
  // Places the image views, starts decoding the tab image and sets the icons.
  void createSubView();
  void refreshUI();
  // Stops following the device record (the bar calls it when it drops the button).
  void stopObserving();
  // The battery image level for a percent.
  static int powerLevel(double percent);

  std::shared_ptr<platform::ui::ImageView> statusImageView;
  std::shared_ptr<platform::ui::ImageView> powerImageView;
  std::shared_ptr<platform::ui::ImageView> tabImageView;

  void setFrame(platform::ui::Rect frame) override;

 private:
  void placeImages();
  platform::NotificationCenter::ObserverId observer_ = 0;
};

class HomePageMenuView : public platform::ui::View {
 public:
  static constexpr int64_t kFirstTag = 240;
  static constexpr double kScrollStep = 120;

  // A bar that follows "RefreshLanguageNotification" while it lives.
  static std::shared_ptr<HomePageMenuView> create();
  HomePageMenuView();
  ~HomePageMenuView() override;
  void setFrame(platform::ui::Rect frame) override;

  void createSubView();
  void createTabButtons();
  void removeTabButtons();
  void refreshLanguage();
  void buttonAction(platform::ui::Button& pressed);
  void refreshSelectButton();

  std::weak_ptr<HomeTopBarViewDelegate> delegate;
  std::shared_ptr<platform::ui::Button> currBtn;
  std::shared_ptr<platform::ui::ScrollView> scrollView;
  std::shared_ptr<platform::ui::View> contentView;
  std::vector<std::string> contentTitles;

  // Where the bar reads the tab list and the theme colour ("#" + name); the device
  // catalogue unless a test sets them.
  static std::function<std::vector<DeviceConfigModel>()> tabListSource;
  static std::function<std::string()> themeColorSource;
  static std::vector<DeviceConfigModel> tabList();
  static void resetForTesting();

 private:
  platform::ui::Button* buttonWithTag(int64_t tag) const;
  platform::NotificationCenter::ObserverId languageObserver_ = 0;
};

// The small controls of the translation views: PopUpButton shows the chosen title
// with a down-arrow and opens a menu of its titles, each shown in the UI language
// (the choice callback gets the title as given); ImageButton is a plain button
// with the builders.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ObjectExt.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

class PopUpButton : public platform::ui::Button, public MakerGroup<PopUpButton> {
 public:
  PopUpButton();
  // Call once the button is held by a shared pointer (mm_make does it).
  void setup();

  const std::vector<std::string>& titles() const { return titles_; }
  // Stores the titles; a menu already built is refilled at once.
  void updateMenuWithTitleArray(std::vector<std::string> titles);
  // Shows titles[index]; an index outside the list changes nothing. The choice callback is not called.
  void updateWithIndex(int64_t index);
  // Shows a title given as in the lists, in the UI language.
  void showTitle(const std::string& title);
  static std::string shownTitle(const std::string& title);

  std::shared_ptr<platform::ui::View> container() const { return container_; }
  std::shared_ptr<platform::ui::TextField> textField() const { return textField_; }
  std::shared_ptr<platform::ui::ImageView> imageView() const { return imageView_; }
  // Built at a click with titles, dropped after each choice.
  std::shared_ptr<platform::ui::Menu> customMenu() const { return customMenu_; }
  std::function<void(int64_t index, const std::string& title)> menuItemSeletedBlock;

  void setFrame(platform::ui::Rect frame) override;
  void layout() override;

  template <class F>
  static std::shared_ptr<PopUpButton> mm_make(F&& fn) {
    auto b = std::make_shared<PopUpButton>();
    b->setup();
    fn(*b);
    return b;
  }

 private:
  void setupMenu();
  void clickItem(const platform::ui::MenuItem& item);

  std::vector<std::string> titles_;
  std::shared_ptr<platform::ui::View> container_;
  std::shared_ptr<platform::ui::TextField> textField_;
  std::shared_ptr<platform::ui::ImageView> imageView_;
  std::shared_ptr<platform::ui::Menu> customMenu_;
  bool setUp_ = false;
};

class ImageButton : public platform::ui::Button, public MakerGroup<ImageButton> {
 public:
  using platform::ui::Button::Button;
};

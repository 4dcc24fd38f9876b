// Alerts and open and save panels of the UI model, answered from a script in tests.
//
// An alert shows its message text, informative text and buttons (the first is the
// rightmost and the default; responses 1000, 1001, ... in the order added) in a
// panel of its own: as a sheet on a window, or, given no window, as a free panel at
// the modal-panel level. It stays open until a button is pressed (pressButton, or a
// click on the button) and then calls its completion with the button's response.
// DialogScript holds answers for the next alerts and panels: a sheet takes its
// answer on the next turn of the main queue, runModal at once; without an answer a
// sheet waits and runModal returns ModalResponse::abort (no user to ask). Panels
// answer ModalResponse::ok with the chosen paths or ModalResponse::cancel. A desktop
// backend (its presenter) shows each sheet or panel that has no scripted answer and
// answers it through answer() on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace platform::ui {

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

class Alert : public std::enable_shared_from_this<Alert> {
 public:
  static std::shared_ptr<Alert> make() { return std::shared_ptr<Alert>(new Alert()); }

  std::string messageText;
  std::string informativeText;
  AlertStyle alertStyle = AlertStyle::warning;
  Button& addButtonWithTitle(const std::string& title);
  const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }
  std::vector<std::string> buttonTitles() const;

  void beginSheetModalForWindow(Window* parent, std::function<void(int64_t)> completion);
  int64_t runModal();
  bool isShowing() const { return showing_; }
  // The alert's panel while it is shown.
  std::shared_ptr<Panel> window() const { return window_; }
  Window* sheetParent() const { return parent_; }

  // Presses a button as the user would; false when there is no such button or the
  // alert is not shown.
  bool pressButton(const std::string& title);
  bool pressButtonAtIndex(size_t index);

  // Alerts now shown, oldest first.
  static std::vector<std::shared_ptr<Alert>> shownAlerts();

 private:
  Alert() = default;
  void buildWindow();
  void show(Window* parent, std::function<void(int64_t)> completion, bool takeScriptedAnswer);
  // A button's response: ends the sheet (whose handler completes) or the free panel.
  void finish(int64_t response);
  void complete(int64_t response);

  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Panel> window_;
  Window* parent_ = nullptr;
  std::function<void(int64_t)> completion_;
  bool showing_ = false;
};

class SavePanel : public std::enable_shared_from_this<SavePanel> {
 public:
  static std::shared_ptr<SavePanel> make() { return std::shared_ptr<SavePanel>(new SavePanel(false)); }
  virtual ~SavePanel() = default;

  std::string title;
  std::string message;
  std::string prompt;
  std::string nameFieldStringValue;
  std::string directoryURL;
  std::vector<std::string> allowedFileTypes;
  bool canCreateDirectories = true;

  void beginSheetModalForWindow(Window* parent, std::function<void(int64_t)> completion);
  void beginWithCompletionHandler(std::function<void(int64_t)> completion) {
    beginSheetModalForWindow(nullptr, std::move(completion));
  }
  int64_t runModal();
  bool isShowing() const { return showing_; }
  Window* sheetParent() const { return parent_; }
  // The chosen path after ok (the first one for an open panel).
  std::string URL() const { return urls_.empty() ? std::string() : urls_.front(); }
  const std::vector<std::string>& URLs() const { return urls_; }

  // Answers the shown panel as the user would: paths for ok, nothing for cancel.
  void answer(std::optional<std::vector<std::string>> paths);

  static std::vector<std::shared_ptr<SavePanel>> shownPanels();

  // How a backend shows panels (its `savePanelPresenter`; without one, panels wait
  // for answer()).
  using Presenter = std::function<void(const std::shared_ptr<SavePanel>&)>;
  bool isOpenPanel() const { return isOpenPanel_; }

 protected:
  explicit SavePanel(bool open) : isOpenPanel_(open) {}
  bool isOpenPanel_;

 private:
  void show(Window* parent, std::function<void(int64_t)> completion, bool takeScriptedAnswer);
  void finish(std::optional<std::vector<std::string>> paths);
  std::vector<std::string> urls_;
  Window* parent_ = nullptr;
  std::function<void(int64_t)> completion_;
  bool showing_ = false;
  friend struct DialogScript;
};

class OpenPanel : public SavePanel {
 public:
  static std::shared_ptr<OpenPanel> make() { return std::shared_ptr<OpenPanel>(new OpenPanel()); }
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;

 private:
  OpenPanel() : SavePanel(true) {}
};

struct DialogScript {
  // The next alert is answered with this response, or by pressing the button titled.
  static void answerNextAlert(int64_t response);
  static void answerNextAlertWithButton(const std::string& title);
  // The next open or save panel is answered with these paths (ok), or cancelled.
  static void answerNextPanel(std::vector<std::string> paths);
  static void cancelNextPanel();
  static size_t pendingAnswers();
  static void resetForTesting();
};

}  // namespace platform::ui

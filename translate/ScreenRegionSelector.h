// Screen-region translation: a transparent overlay over the screen under the
// mouse lets the user drag a rectangle (in any direction), which is captured; the
// toolbar under it translates the region's text (OCR, then the shared panel in
// screenshot mode), saves the image as PNG or JPEG, cancels, or copies the image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/json.h"
#include "translate/MMEventMonitor.h"

class ScreenshotOperaViewDelagate {
 public:
  virtual ~ScreenshotOperaViewDelagate() = default;
  virtual void operaSelectTag(int64_t tag) = 0;
};

// The four-button toolbar: 200 translate, 201 save, 202 cancel, 203 copy.
class ScreenshotOperaView : public platform::ui::View {
 public:
  static constexpr double kWidth = 160;
  static constexpr double kHeight = 40;
  explicit ScreenshotOperaView(platform::ui::Rect frame);
  void setup();
  ScreenshotOperaViewDelagate* delegate = nullptr;
  platform::ui::Button* buttonWithTag(int64_t tag) const;
};

// The overlay's view: watches the left mouse button, dims the screen outside the
// selection and captures the selection on release.
class ScreenRegionView : public platform::ui::View {
 public:
  explicit ScreenRegionView(platform::ui::Rect frame);
  ~ScreenRegionView() override;
  void startMonitor();
  void stopMonitor();

  platform::ui::Point startPoint, endPoint;        // view coordinates
  platform::ui::Point recStartPoint, recEndPoint;  // screen coordinates
  // Told of each capture: the image and the two corners in view coordinates.
  std::function<void(std::shared_ptr<platform::ui::Image>, platform::ui::Point, platform::ui::Point)> completion;
  // Told when a selection is too small to capture: a side under 15 points dragged, or
  // under 15 pixels captured.
  std::function<void()> refused;
  // The rectangle the overlay leaves undimmed (view coordinates).
  platform::ui::Rect selection() const;
  // The capture rectangle in top-left display space for the two screen points;
  // absent when a side is under 15 points.
  static std::optional<platform::ui::Rect> captureRect(platform::ui::Point a, platform::ui::Point b);

 private:
  // Black at 0.5 over the bounds but the selection, which is stroked in red.
  void updateDimming();
  void handle(const platform::ui::Event& e);
  void capture(platform::ui::Point globalUp);
  std::shared_ptr<MMEventMonitor> monitor_;
};

class ScreenRegionSelector : public ScreenshotOperaViewDelagate {
 public:
  static constexpr int kOverlayLevel = 2147483631;
  static constexpr double kMinSide = 15;
  static constexpr double kMaxPixels = 4096;
  static ScreenRegionSelector& sharedScreenRegionSelector();

  void show();
  void hiden();
  void operaSelectTag(int64_t tag) override;
  // The picture of a rectangle in top-left display space, as the overlay captures it.
  std::shared_ptr<platform::ui::Image> captureBackgroundImage(platform::ui::Rect displayRect);

  std::shared_ptr<ScreenRegionView> scrReView() const { return view_; }
  std::shared_ptr<ScreenshotOperaView> operaView() const { return opera_; }
  std::shared_ptr<platform::ui::Image> capImage() const { return capImage_; }
  std::shared_ptr<platform::ui::Panel> mainWindow();
  const std::string& startTimeStr() const { return startTimeStr_; }
  // The window the save panel runs on as a sheet (the home window); none runs it alone.
  std::function<platform::ui::Window*()> saveParent;

  // The image as uploaded: at most 4096 pixels on a side, PNG, Base64.
  static std::string encodeForRecognition(const platform::ui::Image& image);
  void resetForTesting();

 private:
  ScreenRegionSelector() = default;
  std::shared_ptr<ScreenRegionView> ensureView();
  void createOperaView();
  void imageUpdate();
  void translatoras(const platform::json& reply);
  void functionStatistics();
  void saveImage();
  void copyImage();

  std::shared_ptr<ScreenRegionView> view_;
  std::shared_ptr<platform::ui::ImageView> backdrop_;  // the frozen screen under the view
  std::shared_ptr<ScreenshotOperaView> opera_;
  std::shared_ptr<platform::ui::Image> capImage_;
  std::shared_ptr<platform::ui::Panel> window_;
  platform::ui::Point startPoint_, endPoint_;
  std::string startTimeStr_;
};

// Views of the UI model.
//
// A view has a frame in its superview's coordinates (window coordinates for a
// window's content view), bounds (origin and size of its own coordinate space; the
// size follows the frame), a flipped flag (y measured from the top), hidden, alpha,
// layer properties, ordered subviews (last is front-most), hit testing and point and
// rectangle conversion between any two views of one window. Mouse and key events
// arrive through the virtual handlers; a view that does not handle one passes it to
// its superview, as the responder chain does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/event.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"

namespace platform::ui {

class Window;

struct Layer {
  Color backgroundColor = Color::clear();
  double cornerRadius = 0;
  bool masksToBounds = false;
  double borderWidth = 0;
  Color borderColor = Color::clear();
  double opacity = 1.0;
  Color shadowColor = Color::black();
  double shadowOpacity = 0;
  double shadowRadius = 3;
  Size shadowOffset{0, -3};
  bool operator==(const Layer&) const = default;
};

class View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  explicit View(Rect frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame);
  void setFrameOrigin(Point origin);
  void setFrameSize(Size size);
  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds) { bounds_ = bounds; }
  void setBoundsOrigin(Point origin) { bounds_.origin = origin; }

  virtual bool isFlipped() const { return flipped_; }
  void setFlipped(bool flipped) { flipped_ = flipped; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // True when this view or an ancestor is hidden.
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha) { alpha_ = alpha; }

  bool wantsLayer = false;
  Layer layer;
  // A dimmed surface with a cut-out, as the screen-region overlay draws itself:
  // `fill` over the bounds except `hole` (view coordinates, even-odd), `hole` stroked.
  struct Dimming {
    Color fill;
    Rect hole;
    Color stroke;
    double lineWidth = 1;
    bool operator==(const Dimming&) const = default;
  };
  std::optional<Dimming> dimming;
  int64_t tag = 0;
  std::string identifier;
  std::string toolTip;

  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, size_t index);
  void removeFromSuperview();
  void removeAllSubviews();
  View* superview() const { return superview_; }
  // The window this view is in (through its ancestors), or null.
  Window* window() const;
  bool isDescendantOf(const View* view) const;

  // The deepest visible view under `point` (given in the superview's coordinates).
  virtual View* hitTest(Point point);

  // `from` / `to` null means window coordinates.
  Point convertPointFrom(Point p, const View* from) const;
  Point convertPointTo(Point p, const View* to) const;
  Rect convertRectFrom(Rect r, const View* from) const;
  Rect convertRectTo(Rect r, const View* to) const;
  Point convertPointToWindow(Point p) const;
  Point convertPointFromWindow(Point p) const;

  void setNeedsDisplay() { ++displayRequests_; }
  int displayRequests() const { return displayRequests_; }
  virtual void layout() {}

  virtual bool acceptsFirstResponder() const { return false; }
  virtual void mouseDown(const Event& e);
  virtual void mouseUp(const Event& e);
  virtual void mouseDragged(const Event& e);
  virtual void mouseMoved(const Event& e);
  virtual void rightMouseDown(const Event& e);
  virtual void scrollWheel(const Event& e);
  virtual void keyDown(const Event& e);
  virtual void keyUp(const Event& e);

 protected:
  virtual void didMoveToWindow() {}

 private:
  friend class Window;
  Point toSuperview(Point p) const;
  Point fromSuperview(Point p) const;
  bool superviewFlipped() const;
  void setRootWindow(Window* window);

  Rect frame_;
  Rect bounds_;
  bool flipped_ = false;
  bool hidden_ = false;
  double alpha_ = 1.0;
  int displayRequests_ = 0;
  std::vector<std::shared_ptr<View>> subviews_;
  View* superview_ = nullptr;
  Window* rootWindow_ = nullptr;  // set on a window's content view only
};

}  // namespace platform::ui

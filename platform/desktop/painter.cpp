#include "platform/desktop/painter.h"

#include <pango/pangocairo.h>

#include <cstring>
#include <functional>
#include <memory>

#include "platform/ui/controls.h"

namespace platform::desktop {

using namespace platform::ui;

namespace {

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
}

PangoFontDescription* fontDescription(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.name == "system" || f.name.empty() ? "Sans" : f.name.c_str());
  // One point is one logical pixel, as in the model.
  pango_font_description_set_absolute_size(d, std::max(1.0, f.pointSize) * PANGO_SCALE);
  PangoWeight w = PANGO_WEIGHT_NORMAL;
  if (f.weight >= FontWeight::bold) w = PANGO_WEIGHT_BOLD;
  else if (f.weight >= FontWeight::semibold) w = PANGO_WEIGHT_SEMIBOLD;
  else if (f.weight >= FontWeight::medium) w = PANGO_WEIGHT_MEDIUM;
  pango_font_description_set_weight(d, w);
  return d;
}

uint16_t channel(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); }

// A one-line layout of text[begin, end) with the base font and colour and the
// styled ranges on top.
PangoLayout* lineLayout(cairo_t* cr, const std::string& text, size_t begin, size_t end, const Font& font,
                        const AttributedString* styled) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, text.c_str() + begin, static_cast<int>(end - begin));
  g_autoptr(PangoFontDescription) d = fontDescription(font);
  pango_layout_set_font_description(layout, d);
  if (styled && styled->string() == text) {
    g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
    auto range = [&](PangoAttribute* a, size_t i, size_t j) {
      a->start_index = static_cast<guint>(i - begin);
      a->end_index = static_cast<guint>(j - begin);
      pango_attr_list_insert(attrs, a);
    };
    for (size_t i = begin; i < end;) {
      auto color = styled->colorAt(i);
      auto f = styled->fontAt(i);
      size_t j = i + 1;
      while (j < end && styled->colorAt(j) == color && styled->fontAt(j) == f) ++j;
      if (color) {
        range(pango_attr_foreground_new(channel(color->red), channel(color->green), channel(color->blue)), i, j);
        range(pango_attr_foreground_alpha_new(std::max<uint16_t>(1, channel(color->alpha))), i, j);
      }
      if (f) {
        g_autoptr(PangoFontDescription) fd = fontDescription(*f);
        range(pango_attr_font_desc_new(fd), i, j);
      }
      i = j;
    }
    pango_layout_set_attributes(layout, attrs);
  }
  return layout;
}

// Text in the box: lines break where the model's text measurer breaks them, so the
// layout is the model's; each line is drawn at its real width, placed by the
// alignment, from the top of the box or centred vertically.
void drawText(cairo_t* cr, const std::string& text, const Font& font, const Color& color,
              const AttributedString* styled, double x, double y, double w, double h, bool wrap,
              TextAlignment alignment, bool centreVertically) {
  if (text.empty() || w <= 0) return;
  const auto lines = TextMeasurer::lines(text, font, wrap ? w : 0);
  const double lineHeight = TextMeasurer::lineHeight(font);
  double top = centreVertically ? y + (h - lineHeight * static_cast<double>(lines.size())) / 2 : y;
  size_t pos = 0;
  setColor(cr, color);
  for (const auto& line : lines) {
    size_t begin = text.find(line, pos);
    if (begin == std::string::npos) begin = pos;
    size_t end = std::min(text.size(), begin + line.size());
    pos = end;
    if (top >= y + h) break;
    g_autoptr(PangoLayout) layout = lineLayout(cr, text, begin, end, font, styled);
    int pw = 0, ph = 0;
    pango_layout_get_pixel_size(layout, &pw, &ph);
    double left = x;
    if (alignment == TextAlignment::center) left = x + (w - pw) / 2;
    else if (alignment == TextAlignment::right) left = x + w - pw;
    cairo_move_to(cr, left, top + (lineHeight - ph) / 2);
    pango_cairo_show_layout(cr, layout);
    top += lineHeight;
  }
}

// The representation with enough pixels for the size drawn on this surface, else the
// largest.
const Bitmap& representationFor(cairo_t* cr, const Image& image, double pointsWide) {
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  const double want = pointsWide * sx;
  const Bitmap* best = nullptr;
  for (const auto& r : image.representations())
    if (r.pixelsWide >= want - 0.5 && (!best || r.pixelsWide < best->pixelsWide)) best = &r;
  if (!best)
    for (const auto& r : image.representations())
      if (!best || r.pixelsWide > best->pixelsWide) best = &r;
  return *best;
}

void drawImage(cairo_t* cr, const Image& image, double x, double y, double w, double h, ImageScaling scaling) {
  if (image.representations().empty()) return;
  const double pointsWide = image.size().width > 0 ? image.size().width : image.representations().front().pixelsWide;
  const Bitmap& b = representationFor(cr, image, pointsWide);
  if (b.pixelsWide <= 0 || b.pixelsHigh <= 0 || b.data.size() < static_cast<size_t>(b.bytesPerRow) * b.pixelsHigh) return;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.pixelsWide, b.pixelsHigh), cairo_surface_destroy);
  cairo_surface_t* s = surface.get();
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  cairo_surface_flush(s);
  for (int row = 0; row < b.pixelsHigh; ++row) {
    const uint8_t* src = &b.data[static_cast<size_t>(row) * b.bytesPerRow];
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(row) * stride);
    for (int col = 0; col < b.pixelsWide; ++col, src += 4) {
      uint32_t r, g, bl, a;
      if (b.alphaFirst) { a = src[0]; r = src[1]; g = src[2]; bl = src[3]; }
      else { r = src[0]; g = src[1]; bl = src[2]; a = src[3]; }
      out[col] = (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (bl * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  // The image's size in points, fitted into the box by the view's scaling.
  double iw = image.size().width > 0 ? image.size().width : b.pixelsWide;
  double ih = image.size().height > 0 ? image.size().height : b.pixelsHigh;
  double dw = iw, dh = ih;
  if (scaling == ImageScaling::axesIndependently) {
    dw = w;
    dh = h;
  } else if (scaling != ImageScaling::none) {
    double k = std::min(w / iw, h / ih);
    if (scaling == ImageScaling::proportionallyDown) k = std::min(k, 1.0);
    dw = iw * k;
    dh = ih * k;
  }
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x + (w - dw) / 2, y + (h - dh) / 2);
  cairo_scale(cr, dw / b.pixelsWide, dh / b.pixelsHigh);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// What a view draws itself, in its own top-down coordinates (w x h points).
void drawSelf(cairo_t* cr, const View& v, double w, double h) {
  const Layer& l = v.layer;
  if (l.backgroundColor.alpha > 0) {
    roundedRect(cr, 0, 0, w, h, l.cornerRadius);
    setColor(cr, l.backgroundColor);
    cairo_fill(cr);
  }
  if (auto* field = dynamic_cast<const TextField*>(&v)) {
    if (field->drawsBackground && (field->bezeled || field->bordered || field->editable)) {
      cairo_rectangle(cr, 0, 0, w, h);
      setColor(cr, field->backgroundColor);
      cairo_fill(cr);
    }
    if (field->bordered) {
      cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
      cairo_set_source_rgba(cr, 0.6, 0.6, 0.6, 1);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    const bool placeholder = field->stringValue.empty();
    const std::string& text = placeholder ? field->placeholderString : field->stringValue;
    Color color = placeholder ? Color::rgba(0.5, 0.5, 0.5, 1) : field->textColor;
    const AttributedString* styled =
        field->attributedStringValue && !placeholder ? &*field->attributedStringValue : nullptr;
    drawText(cr, styled ? styled->string() : text, field->font, color, styled, 0, 0, w, h,
             field->maximumNumberOfLines != 1, field->alignment, false);
  } else if (auto* tv = dynamic_cast<const TextView*>(&v)) {
    if (tv->drawsBackground) {
      cairo_rectangle(cr, 0, 0, w, h);
      setColor(cr, tv->backgroundColor);
      cairo_fill(cr);
    }
    const auto inset = tv->textContainerInset;
    drawText(cr, tv->string(), tv->font, tv->textColor, &tv->textStorage(), inset.width, inset.height,
             w - 2 * inset.width, h - 2 * inset.height, true, tv->alignment, false);
  } else if (auto* button = dynamic_cast<const Button*>(&v)) {
    if (button->bordered) {
      roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
      cairo_set_source_rgba(cr, 0.95, 0.95, 0.95, 1);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 0.7, 0.7, 0.7, 1);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    auto image = button->state == ControlState::on && button->alternateImage ? button->alternateImage : button->image;
    // A button given an image and no title shows the image whatever its position says
    // (the toolbars' image buttons leave the position at its default).
    const bool showsImage =
        button->imagePosition != ImagePosition::noImage || (button->title.empty() && !button->attributedTitle);
    if (image && showsImage) drawImage(cr, *image, 0, 0, w, h, ImageScaling::proportionallyDown);
    if (button->imagePosition != ImagePosition::imageOnly) {
      const AttributedString* styled = button->attributedTitle ? &*button->attributedTitle : nullptr;
      Color color = button->contentTintColor.value_or(Color::black());
      drawText(cr, styled ? styled->string() : button->title, button->font, color, styled, 0, 0, w, h,
               button->wraps, TextAlignment::center, true);
    }
  } else if (auto* iv = dynamic_cast<const ImageView*>(&v)) {
    if (iv->image) drawImage(cr, *iv->image, 0, 0, w, h, iv->imageScaling);
  } else if (auto* clip = dynamic_cast<const ClipView*>(&v)) {
    if (clip->drawsBackground) {
      cairo_rectangle(cr, 0, 0, w, h);
      setColor(cr, clip->backgroundColor);
      cairo_fill(cr);
    }
  } else if (auto* scroll = dynamic_cast<const ScrollView*>(&v)) {
    if (scroll->drawsBackground) {
      cairo_rectangle(cr, 0, 0, w, h);
      setColor(cr, scroll->backgroundColor);
      cairo_fill(cr);
    }
  }
  if (v.dimming) {
    const auto& d = *v.dimming;
    Rect hole = d.hole.standardized();
    // The hole in top-down coordinates.
    double hy = v.isFlipped() ? hole.y() - v.bounds().y() : h - (hole.maxY() - v.bounds().y());
    double hx = hole.x() - v.bounds().x();
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, w, h);
    if (!hole.isEmpty()) cairo_rectangle(cr, hx, hy, hole.width(), hole.height());
    setColor(cr, d.fill);
    cairo_fill(cr);
    cairo_restore(cr);
    if (!hole.isEmpty() && d.lineWidth > 0) {
      cairo_rectangle(cr, hx, hy, hole.width(), hole.height());
      setColor(cr, d.stroke);
      cairo_set_line_width(cr, d.lineWidth);
      cairo_stroke(cr);
    }
  }
  if (l.borderWidth > 0 && l.borderColor.alpha > 0) {
    double half = l.borderWidth / 2;
    roundedRect(cr, half, half, w - l.borderWidth, h - l.borderWidth, std::max(0.0, l.cornerRadius - half));
    setColor(cr, l.borderColor);
    cairo_set_line_width(cr, l.borderWidth);
    cairo_stroke(cr);
  }
}

// Paints the view whose top-down space is the current cairo space.
void paintView(cairo_t* cr, const View& v) {
  const double w = v.frame().width(), h = v.frame().height();
  const double alpha = std::clamp(v.alphaValue() * v.layer.opacity, 0.0, 1.0);
  if (alpha <= 0 || w < 0 || h < 0) return;
  const bool group = alpha < 1.0;
  if (group) cairo_push_group(cr);
  cairo_save(cr);
  const bool clips = v.layer.masksToBounds || dynamic_cast<const ClipView*>(&v) != nullptr;
  if (clips) {
    roundedRect(cr, 0, 0, w, h, v.layer.masksToBounds ? v.layer.cornerRadius : 0);
    cairo_clip(cr);
  }
  drawSelf(cr, v, w, h);
  const Rect b = v.bounds();
  for (const auto& child : v.subviews()) {
    if (!child || child->isHidden()) continue;
    const Rect f = child->frame();
    double top = v.isFlipped() ? f.y() - b.y() : h - (f.y() + f.height() - b.y());
    cairo_save(cr);
    cairo_translate(cr, f.x() - b.x(), top);
    paintView(cr, *child);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
}

// FNV-1a over the painted state.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void bytes(const void* p, size_t n) {
    auto* c = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
  }
  void num(double d) { bytes(&d, sizeof d); }
  void num(int64_t i) { bytes(&i, sizeof i); }
  void text(const std::string& s) { num(static_cast<int64_t>(s.size())); bytes(s.data(), s.size()); }
  void color(const Color& c) { num(c.red); num(c.green); num(c.blue); num(c.alpha); }
  void rect(const Rect& r) { num(r.x()); num(r.y()); num(r.width()); num(r.height()); }
  void font(const Font& f) { text(f.name); num(f.pointSize); num(f.weight); }
  void styled(const AttributedString& s) {
    text(s.string());
    for (size_t i = 0; i < s.length(); ++i) {
      auto c = s.colorAt(i);
      auto f = s.fontAt(i);
      num(static_cast<int64_t>(c.has_value()));
      if (c) color(*c);
      num(static_cast<int64_t>(f.has_value()));
      if (f) font(*f);
    }
  }
  void image(const std::shared_ptr<Image>& im) {
    num(reinterpret_cast<int64_t>(im.get()));
    if (!im) return;
    num(im->size().width);
    num(im->size().height);
    for (const auto& r : im->representations()) {
      num(static_cast<int64_t>(r.pixelsWide));
      num(reinterpret_cast<int64_t>(r.data.data()));
    }
  }
};

void hashView(Hasher& hs, const View& v) {
  hs.rect(v.frame());
  hs.rect(v.bounds());
  hs.num(static_cast<int64_t>(v.isFlipped()));
  hs.num(static_cast<int64_t>(v.isHidden()));
  hs.num(v.alphaValue());
  const Layer& l = v.layer;
  hs.color(l.backgroundColor);
  hs.num(l.cornerRadius);
  hs.num(static_cast<int64_t>(l.masksToBounds));
  hs.num(l.borderWidth);
  hs.color(l.borderColor);
  hs.num(l.opacity);
  hs.num(static_cast<int64_t>(v.dimming.has_value()));
  if (v.dimming) {
    hs.color(v.dimming->fill);
    hs.rect(v.dimming->hole);
    hs.color(v.dimming->stroke);
    hs.num(v.dimming->lineWidth);
  }
  if (auto* field = dynamic_cast<const TextField*>(&v)) {
    hs.text(field->stringValue);
    hs.text(field->placeholderString);
    hs.num(static_cast<int64_t>(field->attributedStringValue.has_value()));
    if (field->attributedStringValue) hs.styled(*field->attributedStringValue);
    hs.font(field->font);
    hs.color(field->textColor);
    hs.color(field->backgroundColor);
    hs.num(static_cast<int64_t>(field->drawsBackground) | field->bezeled << 1 | field->bordered << 2 |
           field->editable << 3);
    hs.num(static_cast<int64_t>(field->maximumNumberOfLines));
    hs.num(static_cast<int64_t>(field->alignment));
  } else if (auto* tv = dynamic_cast<const TextView*>(&v)) {
    hs.styled(tv->textStorage());
    hs.font(tv->font);
    hs.color(tv->textColor);
    hs.color(tv->backgroundColor);
    hs.num(static_cast<int64_t>(tv->drawsBackground));
    hs.num(tv->textContainerInset.width);
    hs.num(tv->textContainerInset.height);
    hs.num(static_cast<int64_t>(tv->alignment));
  } else if (auto* button = dynamic_cast<const Button*>(&v)) {
    hs.text(button->title);
    hs.num(static_cast<int64_t>(button->wraps));
    hs.num(static_cast<int64_t>(button->attributedTitle.has_value()));
    if (button->attributedTitle) hs.styled(*button->attributedTitle);
    hs.image(button->image);
    hs.image(button->alternateImage);
    hs.num(static_cast<int64_t>(button->imagePosition));
    hs.num(static_cast<int64_t>(button->bordered));
    hs.num(static_cast<int64_t>(button->state));
    hs.num(static_cast<int64_t>(button->contentTintColor.has_value()));
    if (button->contentTintColor) hs.color(*button->contentTintColor);
    hs.font(button->font);
  } else if (auto* iv = dynamic_cast<const ImageView*>(&v)) {
    hs.image(iv->image);
    hs.num(static_cast<int64_t>(iv->imageScaling));
  } else if (auto* clip = dynamic_cast<const ClipView*>(&v)) {
    hs.num(static_cast<int64_t>(clip->drawsBackground));
    hs.color(clip->backgroundColor);
  } else if (auto* scroll = dynamic_cast<const ScrollView*>(&v)) {
    hs.num(static_cast<int64_t>(scroll->drawsBackground));
    hs.color(scroll->backgroundColor);
  }
  hs.num(static_cast<int64_t>(v.subviews().size()));
  for (const auto& child : v.subviews())
    if (child) hashView(hs, *child);
}

}  // namespace

void paintWindow(cairo_t* cr, const Window& window, bool contentOnly) {
  const Rect content = window.contentRectForFrameRect(window.frame());
  const Rect area = contentOnly ? content : window.frame();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  Color bg = window.backgroundColor;
  if (window.opaque) bg.alpha = 1;
  setColor(cr, bg);
  cairo_paint(cr);
  cairo_restore(cr);
  if (auto view = window.contentView(); view && !view->isHidden()) {
    // The content view's frame is in window coordinates, y up from the content's bottom.
    const Rect f = view->frame();
    const double contentTop = area.maxY() - content.maxY();
    cairo_save(cr);
    cairo_translate(cr, f.x() + content.x() - area.x(), contentTop + content.height() - (f.y() + f.height()));
    paintView(cr, *view);
    cairo_restore(cr);
  }
}

void paintViewTree(cairo_t* cr, const View& view) {
  if (view.isHidden()) return;
  paintView(cr, view);
}

uint64_t paintSignature(const View& view) {
  Hasher hs;
  hashView(hs, view);
  return hs.h;
}

uint64_t paintSignature(const Window& window) {
  Hasher hs;
  hs.color(window.backgroundColor);
  hs.num(static_cast<int64_t>(window.opaque));
  hs.rect(window.frame());
  hs.rect(window.contentRectForFrameRect(window.frame()));
  if (auto view = window.contentView()) hashView(hs, *view);
  return hs.h;
}

}  // namespace platform::desktop

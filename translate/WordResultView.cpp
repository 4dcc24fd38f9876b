#include "translate/WordResultView.h"

#include <algorithm>
#include <optional>

#include "foundation/ColorExt.h"
#include "platform/ui/text.h"
#include "translate/DarkModeManager.h"
#include "translate/PopUpButton.h"

using namespace platform::ui;

namespace {

constexpr double kPlaySide = 26;
constexpr double kMargin = 12;

Font font() { return Font::systemFont(WordResultView::kFont); }
Color hex(const char* text) { return ColorExt::colorWithHexString(text); }

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

void styleButton(Button& b) {
  b.bordered = false;
  b.bezelStyle = BezelStyle::regularSquare;
  b.buttonType = ButtonType::momentaryChange;
  b.font = font();
}

}  // namespace

WordResultView::WordResultView() = default;

void WordResultView::setup() {
  wantsLayer = true;
  excuteLight<WordResultView>(
      std::static_pointer_cast<WordResultView>(shared_from_this()),
      [](WordResultView& v) {
        v.layer.backgroundColor = hex("#EEEEEE");
        for (const auto& sub : v.subviews())
          if (auto* f = dynamic_cast<TextField*>(sub.get()); f && f->identifier != "part") f->textColor = hex("#333333");
      },
      [](WordResultView& v) {
        v.layer.backgroundColor = hex("#333435");
        for (const auto& sub : v.subviews())
          if (auto* f = dynamic_cast<TextField*>(sub.get()); f && f->identifier != "part") f->textColor = Color::white();
      });
}

void WordResultView::refreshWithResult(const TranslateResult& result) {
  result_ = result;
  removeAllSubviews();
  const double width = bounds().size.width;
  const Color text = DarkModeManager::shared().systemDarkMode() ? Color::white() : hex("#333333");
  std::weak_ptr<WordResultView> weak = std::static_pointer_cast<WordResultView>(shared_from_this());
  std::optional<Rect> anchor;

  auto field = [&](const std::string& value, Point origin, bool isPart) {
    auto f = TextField::labelWithString(value);
    f->font = font();
    f->maximumNumberOfLines = 1;
    f->drawsBackground = false;
    f->textColor = isPart ? hex("#999999") : text;
    if (isPart) f->identifier = "part";
    f->setFrame({origin, TextMeasurer::size(value, f->font)});
    addSubview(f);
    return f->frame();
  };
  // A wrapping label from x to 12 inside the right edge.
  auto label = [&](const std::string& value, double x, double y) {
    auto f = TextField::labelWithString(value);
    f->font = font();
    f->maximumNumberOfLines = 0;
    f->drawsBackground = false;
    f->textColor = text;
    f->alignment = TextAlignment::left;
    const double w = std::max(1.0, width - kMargin - x);
    f->setFrame({x, y, w, TextMeasurer::size(value, f->font, w).height});
    addSubview(f);
    return f->frame();
  };
  auto link = [&](const std::string& word, Point origin) {
    auto b = std::make_shared<Button>();
    styleButton(*b);
    b->title = word;
    AttributedString title(word);
    title.setColor(hex("#007AFF"), {0, title.length()});
    b->attributedTitle = title;
    Size s = TextMeasurer::size(word, b->font);
    s.width = std::min(s.width + 4, std::max(1.0, width - kMargin - origin.x));
    b->setFrame({origin, s});
    b->action = [weak, word](Control&) {
      auto v = weak.lock();
      if (v && v->selectWordBlock) v->selectWordBlock(*v, word);
    };
    addSubview(b);
    return b->frame();
  };
  auto centredOn = [](const Rect& r, double height) { return r.minY() + (r.height() - height) / 2; };
  // Top of the first item of a group: 12 without an anchor, 10 below it for the
  // group's first item, directly below it after that.
  auto groupTop = [&](size_t i) { return !anchor ? kMargin : anchor->maxY() + (i == 0 ? 10 : 0); };

  if (result.wordResult) {
    const auto& word = *result.wordResult;
    for (size_t i = 0; i < word.phonetics.size(); ++i) {
      const auto& p = word.phonetics[i];
      Rect name = field(p.name, {kMargin, i == 0 || !anchor ? kMargin : anchor->maxY()}, false);
      Rect last = name;
      if (!p.value.empty()) {
        const std::string value = "[" + p.value + "]";
        last = field(value, {name.maxX() + 8, centredOn(name, TextMeasurer::lineHeight(font()))}, false);
      }
      anchor = last;
      if (p.speakURL.empty()) continue;  // nothing to play
      auto play = std::make_shared<ImageButton>();
      styleButton(*play);
      play->image = Image::named("audio");
      play->toolTip = "播放音频";
      play->setFrame({last.maxX() + 6, centredOn(last, kPlaySide), kPlaySide, kPlaySide});
      const std::string address = p.speakURL;
      play->action = [weak, address](Control&) {
        auto v = weak.lock();
        if (v && v->playAudioBlock) v->playAudioBlock(*v, address);
      };
      addSubview(play);
      anchor = play->frame();
    }
    for (size_t i = 0; i < word.parts.size(); ++i) {
      const auto& part = word.parts[i];
      const double top = groupTop(i);
      double x = 14;
      if (!part.part.empty()) x = field(part.part, {kMargin, top}, true).maxX() + 8;
      anchor = label(joined(part.means, "; "), x, top);
    }
    for (size_t i = 0; i < word.exchanges.size(); ++i) {
      const auto& exchange = word.exchanges[i];
      Rect name = field(exchange.name + ": ", {kMargin, groupTop(i)}, false);
      std::optional<Rect> previous;
      for (const auto& w : exchange.words) {
        const double wordWidth = TextMeasurer::size(w, font()).width + 4;
        Point origin{previous ? previous->maxX() + 5 : name.maxX(),
                     previous ? previous->minY() : centredOn(name, TextMeasurer::lineHeight(font()))};
        // A link that would cross the right margin starts a new line under the first one.
        if (previous && origin.x + wordWidth > width - kMargin) origin = {name.maxX(), previous->maxY() + 2};
        previous = link(w, origin);
        anchor = previous;
      }
    }
    std::optional<std::string> previousPart;
    for (const auto& simple : word.simpleWords) {
      std::optional<Rect> partField;
      if (!simple.part.empty() && previousPart != simple.part) {
        partField = field(simple.part, {kMargin, anchor ? anchor->maxY() + 10 : kMargin}, true);
        previousPart = simple.part;
      }
      const double top = partField ? partField->maxY() + 5 : anchor ? anchor->maxY() + 2 : kMargin;
      Rect l = link(simple.word, {kMargin, top});
      anchor = label(joined(simple.means, "; "), l.maxX() + 8, l.minY());
    }
  }
  if (!result.normalResults.empty()) anchor = label(joined(result.normalResults, "\n"), 14, anchor ? anchor->maxY() + 10 : kMargin);
  // The anchor is the last item placed, but a wrapped label or link may reach lower.
  double bottom = 0;
  for (const auto& sub : subviews()) bottom = std::max(bottom, sub->frame().maxY());
  contentHeight_ = subviews().empty() ? 24 : bottom + kMargin;
}

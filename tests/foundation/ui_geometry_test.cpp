#include "foundation/ButtonExt.h"
#include "foundation/ImageViewExt.h"
#include "foundation/ObjectExt.h"
#include "foundation/ScrollViewExt.h"
#include "foundation/TextFieldExt.h"
#include "foundation/TextViewExt.h"
#include "foundation/ViewExt.h"
#include "foundation/WindowExt.h"
#include "tests/foundation/ui_fixture.h"

using namespace platform::ui;

namespace {
class UiGeometry : public UiFixture {};

std::shared_ptr<View> viewAt(Rect r, bool flipped) {
  auto v = std::make_shared<View>(r);
  v->setFlipped(flipped);
  return v;
}
}  // namespace

TEST_F(UiGeometry, GettersByNumbers) {
  struct Case {
    bool flipped;
    double top, bottom;
    Point topLeft, leftBottom, bottomRight, topRight;
  };
  const Case cases[] = {
      {false, 70, 20, {10, 70}, {10, 20}, {110, 20}, {110, 70}},
      {true, 20, 70, {10, 20}, {10, 70}, {110, 70}, {110, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flipped ? "flipped" : "unflipped");
    auto v = viewAt({10, 20, 100, 50}, c.flipped);
    EXPECT_EQ(ViewExt::top(*v), c.top);
    EXPECT_EQ(ViewExt::bottom(*v), c.bottom);
    EXPECT_EQ(ViewExt::right(*v), 110);
    EXPECT_EQ(ViewExt::centerX(*v), 60);
    EXPECT_EQ(ViewExt::centerY(*v), 45);
    EXPECT_EQ(ViewExt::topLeft(*v), c.topLeft);
    EXPECT_EQ(ViewExt::leftBottom(*v), c.leftBottom);
    EXPECT_EQ(ViewExt::bottomRight(*v), c.bottomRight);
    EXPECT_EQ(ViewExt::topRight(*v), c.topRight);
    EXPECT_EQ(ViewExt::center(*v), (Point{60, 45}));
  }
  auto negative = viewAt({10, 20, -100, 50}, false);
  EXPECT_EQ(ViewExt::minX(*negative), -90);
  EXPECT_EQ(ViewExt::midY(*negative), 45);
}

TEST_F(UiGeometry, SettersChangeOnlyTheirParts) {
  struct Case {
    const char* name;
    bool flipped;
    std::function<void(View&)> set;
    Rect want;
  };
  const Case cases[] = {
      {"setTop", false, [](View& v) { ViewExt::setTop(v, 100); }, {10, 50, 100, 50}},
      {"setTop flipped", true, [](View& v) { ViewExt::setTop(v, 100); }, {10, 100, 100, 50}},
      {"setRight", false, [](View& v) { ViewExt::setRight(v, 200); }, {100, 20, 100, 50}},
      {"setBottom", false, [](View& v) { ViewExt::setBottom(v, 100); }, {10, 100, 100, 50}},
      {"setBottom flipped", true, [](View& v) { ViewExt::setBottom(v, 100); }, {10, 50, 100, 50}},
      {"setCenter", false, [](View& v) { ViewExt::setCenter(v, {0, 0}); }, {-50, -25, 100, 50}},
      {"setWidth", false, [](View& v) { ViewExt::setWidth(v, 7); }, {10, 20, 7, 50}},
      {"setHeight flipped", true, [](View& v) { ViewExt::setHeight(v, 7); }, {10, 20, 100, 7}},
      {"setTopLeft", false, [](View& v) { ViewExt::setTopLeft(v, {0, 600}); }, {0, 550, 100, 50}},
      {"setTopLeft flipped", true, [](View& v) { ViewExt::setTopLeft(v, {0, 600}); }, {0, 600, 100, 50}},
      {"setLeftBottom flipped", true, [](View& v) { ViewExt::setLeftBottom(v, {1, 100}); }, {1, 50, 100, 50}},
      {"setBottomRight", false, [](View& v) { ViewExt::setBottomRight(v, {200, 0}); }, {100, 0, 100, 50}},
      {"setTopRight flipped", true, [](View& v) { ViewExt::setTopRight(v, {200, 0}); }, {100, 0, 100, 50}},
      {"setCenterX", false, [](View& v) { ViewExt::setCenterX(v, 0); }, {-50, 20, 100, 50}},
      {"setOrigin", false, [](View& v) { ViewExt::setOrigin(v, {3, 4}); }, {3, 4, 100, 50}},
      {"setSize", false, [](View& v) { ViewExt::setSize(v, {3, 4}); }, {10, 20, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = viewAt({10, 20, 100, 50}, c.flipped);
    c.set(*v);
    EXPECT_EQ(v->frame(), c.want);
  }
}

TEST_F(UiGeometry, WindowsAnswerLikeUnflippedViewsAndRedisplay) {
  auto w = std::make_shared<Window>(Rect{10, 20, 100, 50}, StyleMask::borderless);
  EXPECT_EQ(WindowExt::top(*w), 70);
  EXPECT_EQ(WindowExt::bottomRight(*w), (Point{110, 20}));
  EXPECT_EQ(WindowExt::centerPoint(*w), (Point{60, 45}));
  WindowExt::setTopLeft(*w, {0, 600});
  EXPECT_EQ(w->frame(), (Rect{0, 550, 100, 50}));
  EXPECT_EQ(w->displayCount(), 1);

  // Centring one window on another, as the firmware window does on the home window.
  auto home = std::make_shared<Window>(Rect{200, 100, 800, 600}, StyleMask::borderless);
  WindowExt::setCenterX(*w, WindowExt::centerX(*home));
  WindowExt::setCenterY(*w, WindowExt::centerY(*home));
  EXPECT_EQ(w->frame(), (Rect{550, 375, 100, 50}));
  WindowExt::setCenterPoint(*w, {0, 0});
  EXPECT_EQ(w->frame().size, (Size{100, 50}));
  EXPECT_EQ(w->displayCount(), 4);
}

TEST_F(UiGeometry, Builders) {
  int calls = 0;
  auto field = TextFieldExt::mm_make([&](TextField& f) {
    ++calls;
    f.stringValue = "x";
  });
  EXPECT_EQ(field->stringValue, "x");
  auto same = ObjectExt::mm_put<TextField>(field, [&](TextField& f) { ++calls; });
  EXPECT_EQ(same, field);
  EXPECT_EQ(calls, 2);

  struct FancyText : TextView {};
  auto fancy = TextViewExt::mm_make<FancyText>([](FancyText& t) { t.editable = false; });
  EXPECT_NE(dynamic_cast<FancyText*>(fancy.get()), nullptr);
  auto button = ButtonExt::mm_anyMake([](auto& b) { b.title = "ok"; });
  EXPECT_EQ(button->title, "ok");
  auto image = ImageViewExt::mm_anyPut(std::make_shared<ImageView>(), [](auto& v) { v.editable = true; });
  EXPECT_TRUE(image->editable);
  auto plain = ObjectExt::mm_make<std::vector<int>>([](std::vector<int>& v) { v.push_back(1); });
  EXPECT_EQ(plain->size(), 1u);
}

TEST_F(UiGeometry, TextViewOfScrollView) {
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
  auto text = std::make_shared<TextView>();
  scroll->setDocumentView(text);
  EXPECT_EQ(ScrollViewExt::getTextView(*scroll), text);

  // Only the clip views' direct subviews count.
  auto nested = std::make_shared<ScrollView>(Rect{0, 0, 100, 100});
  auto holder = std::make_shared<View>();
  holder->addSubview(std::make_shared<TextView>());
  nested->setDocumentView(holder);
  auto a = ScrollViewExt::getTextView(*nested);
  auto b = ScrollViewExt::getTextView(*nested);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->superview(), nullptr);
}

#include <filesystem>
#include <fstream>

#include "foundation/ArrayExt.h"
#include "foundation/AttributedStringExt.h"
#include "foundation/ButtonExt.h"
#include "foundation/ColorExt.h"
#include "foundation/DictionaryExt.h"
#include "foundation/ImageExt.h"
#include "foundation/MutableAttributedStringExt.h"
#include "foundation/PasteboardExt.h"
#include "foundation/UserDefaultsExt.h"
#include "platform/user_defaults.h"
#include "tests/foundation/ui_fixture.h"

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {
class UiHelpers : public UiFixture {};
const Color kOrange{1.0, 128 / 255.0, 0, 1.0};
}  // namespace

TEST_F(UiHelpers, LenientAndStrictHexColours) {
  struct Case {
    const char* text;
    Color lenient;
    Color strict;
  };
  const Case cases[] = {
      {"#ff8000", kOrange, kOrange},
      {" 0xFF8000 ", kOrange, Color::white()},
      {"ff8000", kOrange, Color::white()},
      {"0X#A1B2C3", {0xA1 / 255.0, 0xB2 / 255.0, 0xC3 / 255.0, 1}, Color::white()},
      {"#0XA1B2C3", Color::clear(), Color::white()},
      {"#FFF", Color::clear(), Color::white()},
      {"", Color::clear(), Color::white()},
      {"##FF8000", Color::clear(), Color::white()},
      {" #ff8000", kOrange, Color::white()},
      {"\n#ff8000\t", kOrange, Color::white()},
      {"#GG0000", Color::rgba(0, 0, 0, 1), Color::white()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColorExt::colorWithHexString(c.text), c.lenient);
    EXPECT_EQ(ColorExt::mm_colorWithHexString(c.text), c.strict);
  }
  EXPECT_EQ(ColorExt::colorWithHexString("#ff8000", 0.5).alpha, 0.5);
  EXPECT_EQ(ColorExt::mm_colorWithIntR(255, 128, 0), kOrange);
  for (int i = 0; i < 500; ++i) {
    Color c = ColorExt::mm_randomColor();
    for (double v : {c.red, c.green, c.blue}) {
      ASSERT_GE(v, 0.61 - 1e-9);
      ASSERT_LE(v, 1.0 + 1e-9);
    }
    ASSERT_EQ(c.alpha, 1.0);
  }
}

TEST_F(UiHelpers, ListWalks) {
  std::vector<std::string> list{"a", "b", "a", "c"};
  int calls = 0;
  auto found = ArrayExt::mm_find(list, [&](const std::string& s, size_t) -> std::optional<std::string> {
    ++calls;
    return s == "b" ? std::optional(s) : std::nullopt;
  });
  EXPECT_EQ(found, "b");
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(ArrayExt::mm_find(std::vector<int>{}, [](int, size_t) { return std::optional<int>(1); }));

  auto mapped = ArrayExt::mm_map(list, [](const std::string& s, size_t i, bool& stop) -> std::optional<size_t> {
    if (i == 2) stop = true;
    return s == "b" ? std::nullopt : std::optional(i);
  });
  EXPECT_EQ(mapped, (std::vector<size_t>{0, 2}));  // the stopping call's result is kept
  auto where = ArrayExt::mm_where(list, [](const std::string& s, size_t, bool&) { return s == "a"; });
  EXPECT_EQ(where, (std::vector<std::string>{"a", "a"}));
  auto combined = ArrayExt::mm_combine(list, [](const std::string& s, size_t i, bool&) {
    return i % 2 ? std::vector<std::string>{} : std::vector<std::string>{s, s};
  });
  EXPECT_EQ(combined, (std::vector<std::string>{"a", "a", "a", "a"}));
  auto index = ArrayExt::mm_objectToIndexDictionary(std::vector<std::string>{"a", "b", "a"});
  EXPECT_EQ(index, (std::map<std::string, uint64_t>{{"a", 2}, {"b", 1}}));
}

TEST_F(UiHelpers, ReverseDictionary) {
  EXPECT_EQ(DictionaryExt::mm_reverseKeysAndObjectsDictionary(std::map<int, std::string>{{1, "x"}, {2, "y"}}),
            (std::map<std::string, int>{{"x", 1}, {"y", 2}}));
  EXPECT_FALSE(DictionaryExt::mm_reverseKeysAndObjectsDictionary(std::map<int, std::string>{{1, "x"}, {2, "x"}}));
  EXPECT_EQ(DictionaryExt::mm_reverseKeysAndObjectsDictionary(std::map<int, std::string>{}),
            (std::map<std::string, int>{}));
}

TEST_F(UiHelpers, DefaultsReadRepairsWrongKind) {
  auto& d = platform::UserDefaults::standard();
  d.setInteger("configuration_from", 5);
  EXPECT_EQ(UserDefaultsExt::mm_read("configuration_from", "a", DefaultsClass::string), "a");
  d.resetForTesting();  // read the file again: the repair was written through
  EXPECT_EQ(d.stringForKey("configuration_from"), "a");
  EXPECT_EQ(UserDefaultsExt::mm_read("configuration_from", "b", DefaultsClass::string), "a");
  d.setUnsigned("n", 18446744073709551615ull);
  EXPECT_EQ(UserDefaultsExt::mm_read("n", 0, DefaultsClass::number), 18446744073709551615ull);
  EXPECT_FALSE(UserDefaultsExt::mm_read("missing"));
}

TEST_F(UiHelpers, ButtonStateAndPasteboard) {
  Button b;
  b.state = ControlState::mixed;
  EXPECT_FALSE(ButtonExt::mm_isOn(b));
  ButtonExt::setMm_isOn(b, true);
  EXPECT_TRUE(ButtonExt::mm_isOn(b));
  ButtonExt::setMm_isOn(b, false);
  EXPECT_EQ(b.state, ControlState::off);

  auto& pb = Pasteboard::general();
  EXPECT_TRUE(PasteboardExt::mm_generalPasteboardSetString("hello"));
  EXPECT_EQ(pb.string(), "hello");
  EXPECT_FALSE(PasteboardExt::mm_generalPasteboardSetString(""));
  EXPECT_TRUE(pb.types().empty());
  pb.setString("old");
  pb.setWritesFailForTesting(true);
  EXPECT_FALSE(PasteboardExt::mm_generalPasteboardSetString("new"));
  EXPECT_FALSE(pb.string());  // cleared even though the write failed
}

TEST_F(UiHelpers, ImageDrawingAndFiles) {
  GraphicsContext* seen = nullptr;
  auto img = ImageExt::mm_imageWithSize({10.9, 20.2}, [&](GraphicsContext& g) {
    seen = GraphicsContext::current();
    g.fillRect({0, 0, 5, 20}, Color::rgba(1, 0, 0, 1));
  });
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(GraphicsContext::current(), nullptr);  // restored
  EXPECT_EQ(img->size(), (Size{10.9, 20.2}));
  ASSERT_EQ(img->representations().size(), 1u);
  const Bitmap& bm = img->representations()[0];
  EXPECT_EQ(bm.pixelsWide, 10);
  EXPECT_EQ(bm.pixelsHigh, 20);
  EXPECT_TRUE(bm.alphaFirst);

  auto png = ImageExt::mm_PNGData(*img);
  auto back = decodePNG(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixel(0, 0), Color::rgba(1, 0, 0, 1));
  EXPECT_EQ(back->pixel(9, 0).alpha, 0);

  auto dir = testenv::home() / "img" / "deep";
  EXPECT_TRUE(ImageExt::mm_writeToFileAsPNG(*img, (dir / "a.png").string()));
  EXPECT_EQ(fs::file_size(dir / "a.png"), png.size());
  auto cwdFile = fs::current_path() / "nofolder.png";
  EXPECT_FALSE(ImageExt::mm_writeToFileAsPNG(*img, "nofolder.png"));
  EXPECT_FALSE(fs::exists(cwdFile));
  EXPECT_FALSE(ImageExt::mm_writeToFileAsPNG(*img, ""));
  std::ofstream(testenv::home() / "plainfile") << "x";
  EXPECT_FALSE(ImageExt::mm_writeToFileAsPNG(*img, (testenv::home() / "plainfile" / "a.png").string()));

  // JPEG at the highest quality: the opaque red survives the round trip.
  auto jpeg = ImageExt::mm_JPEGData(*img);
  auto fromJpeg = decodeJPEG(jpeg);
  ASSERT_TRUE(fromJpeg);
  EXPECT_EQ(fromJpeg->pixelsWide, 10);
  EXPECT_EQ(fromJpeg->pixelsHigh, 20);
  const Color red = fromJpeg->pixel(0, 0);
  EXPECT_GT(red.red, 0.9);
  EXPECT_LT(red.green, 0.1);
  EXPECT_TRUE(ImageExt::mm_writeToFileAsJPEG(*img, (dir / "a.jpg").string()));
  EXPECT_EQ(fs::file_size(dir / "a.jpg"), jpeg.size());
  EXPECT_FALSE(ImageExt::mm_writeToFileAsJPEG(*img, ""));
  EXPECT_TRUE(ImageExt::mm_JPEGData(Image(Size{4, 4})).empty());  // no pixels, no bytes
}

TEST_F(UiHelpers, StyledText) {
  Font f = Font::systemFont(14);
  Color red = Color::rgba(1, 0, 0, 1);
  EXPECT_FALSE(AttributedStringExt::mm_attributedStringWithString("x", f, std::nullopt));
  EXPECT_FALSE(AttributedStringExt::mm_attributedStringWithString("", f, red));
  auto s = AttributedStringExt::mm_attributedStringWithString("abc", f, red);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fontAt(2), f);
  EXPECT_EQ(s->colorAt(0), red);

  auto m = MutableAttributedStringExt::mm_mutableAttributedStringWithString("xABxabx", f, red);
  ASSERT_TRUE(m);
  Font big = Font::systemFont(20);
  MutableAttributedStringExt::mm_updateWithFont(*m, big, std::nullopt, std::string("ab"));
  for (size_t i : {1u, 2u, 4u, 5u}) EXPECT_EQ(m->fontAt(i), big) << i;
  for (size_t i : {0u, 3u, 6u}) EXPECT_EQ(m->fontAt(i), f) << i;
  EXPECT_EQ(m->colorAt(1), red);  // colour not given: kept

  auto before = *m;
  MutableAttributedStringExt::mm_updateWithFont(*m, big, red, std::string("("));
  EXPECT_EQ(*m, before);
  EXPECT_TRUE(testenv::logContains("mm_updateWithFont:color:pattern: 正则匹配错误\nerror:"));

  MutableAttributedStringExt::mm_updateWithFont(*m, std::nullopt, Color::white(), platform::ui::TextRange{5, 100});
  EXPECT_EQ(m->colorAt(6), Color::white());
  EXPECT_EQ(m->colorAt(4), red);
}

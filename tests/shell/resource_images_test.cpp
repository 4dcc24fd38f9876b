// Every image the code asks the resources for is in the installed resources: the
// names are collected from the sources (each Image::named call with a literal name,
// and the calls that compute their name, listed below with the names they compute),
// and looked up in a tree installed with `cmake --install`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "platform/paths.h"
#include "platform/ui/image.h"
#include "shell/AppDelegate.h"
#include "shell/HomePageMenuView.h"
#include "tests/support/test_env.h"
#include "voice/WLSpeechViewShow.h"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Computed {
  const char* file;  // relative to the source tree
  int calls;         // Image::named calls in it whose name is not a literal
  std::set<std::string> names;
};

// The names the computing calls ask for, from the code that computes them.
std::vector<Computed> computedNames() {
  std::set<std::string> voice{"SpeechLeft"};
  for (uint64_t kind = 0; kind < 3; ++kind) voice.insert(WLSpeechViewShow::iconImageName(kind));
  for (int level = 0; level <= 100; ++level) voice.insert(WLSpeechViewShow::volumeImageName(level));
  std::set<std::string> power{"ic_bluetooth", "ic_usb"};
  for (double p : {0.0, 15.0, 20.0, 50.0, 70.0, 89.0, 90.0, 99.0, 100.0, 120.0})
    power.insert("power_" + std::to_string(HomeFirstBtn::powerLevel(p)));
  return {
      {"voice/WLSpeechViewShow.cpp", 2, voice},
      {"translate/TranslateViewController.cpp", 2, {"pin_normal", "pin_selected", "fold_up", "fold_down", "link"}},
      {"translate/ScreenRegionSelector.cpp", 1, {"icon-fy", "icon_down", "icon_cancek", "icon_sure"}},
      {"shell/HomeViewController.cpp", 1, {"icon_add", "icon_setting", "icon_min", "icon_max", "icon_close"}},
      {"shell/HomePageMenuView.cpp", 2, power},
      {"shell/AppDelegate.cpp", 1, {AppDelegate::kStatusImage}},
  };
}

}  // namespace

TEST(ResourceImages, EveryImageTheCodeAsksForIsInstalled) {
  const fs::path source = ORVANE_SOURCE_DIR;
  const fs::path prefix = testenv::home() / "install-prefix";
  fs::remove_all(prefix);
  const std::string install = "cmake --install '" + std::string(ORVANE_BUILD_DIR) + "' --prefix '" +
                              prefix.string() + "' >'" + (testenv::home() / "install.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << read(testenv::home() / "install.log");
  const fs::path images = prefix / "share/orvane/resources/images";
  ASSERT_TRUE(fs::is_directory(images));

  const std::regex call(R"re(Image::named\(\s*(?:"([^"]*)"\s*\))?)re");
  std::map<std::string, std::set<std::string>> wanted;  // name -> files asking for it
  std::map<std::string, int> computedCalls;
  for (const char* layer : {"platform", "foundation", "config", "device", "voice", "translate", "shell"}) {
    for (const auto& entry : fs::recursive_directory_iterator(source / layer)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      const std::string rel = fs::relative(entry.path(), source).string();
      if (rel == "platform/ui/image.cpp" || rel == "platform/ui/image.h") continue;  // the lookup itself
      const std::string text = read(entry.path());
      for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) wanted[(*it)[1].str()].insert(rel);
        else ++computedCalls[rel];
      }
    }
  }
  ASSERT_GT(wanted.size(), 5u) << "the scan found hardly any image names";
  for (const auto& c : computedNames()) {
    EXPECT_EQ(computedCalls[c.file], c.calls) << c.file << ": list the names its computing calls ask for";
    computedCalls.erase(c.file);
    for (const auto& n : c.names) wanted[n].insert(c.file);
  }
  for (const auto& [file, calls] : computedCalls)
    ADD_FAILURE() << file << " asks for " << calls << " computed image name(s) this test does not know";

  // Buttons told apart by their pictures: two names never show the same one (a
  // placeholder copied under several names).
  std::map<std::vector<uint8_t>, std::string> pictures;
  for (const auto& [name, files] : wanted) {
    SCOPED_TRACE(name);
    std::string askers;
    for (const auto& f : files) askers += " " + f;
    EXPECT_FALSE(name.empty()) << askers;
    const fs::path png = images / (name + ".png");
    EXPECT_TRUE(fs::is_regular_file(png)) << name << ".png is not installed; asked for by" << askers;
    // Each decodes, and a double-resolution one is twice its size.
    const auto bitmap = platform::ui::decodePNG([&] {
      std::string b = read(png);
      return std::vector<uint8_t>(b.begin(), b.end());
    }());
    EXPECT_TRUE(bitmap) << name << ".png does not decode";
    if (bitmap) {
      auto [same, fresh] = pictures.emplace(bitmap->data, name);
      EXPECT_TRUE(fresh) << name << ".png shows the same picture as " << same->second << ".png";
    }
    const fs::path sharp = images / (name + "@2x.png");
    if (bitmap && fs::is_regular_file(sharp)) {
      std::string b = read(sharp);
      auto big = platform::ui::decodePNG(std::vector<uint8_t>(b.begin(), b.end()));
      ASSERT_TRUE(big) << name << "@2x.png does not decode";
      EXPECT_EQ(big->pixelsWide, 2 * bitmap->pixelsWide);
      EXPECT_EQ(big->pixelsHigh, 2 * bitmap->pixelsHigh);
    }
  }
  fs::remove_all(prefix);
}

// A named image with a double-resolution file beside it has both representations at
// the same size in points.
TEST(ResourceImages, ADoubleResolutionFileIsASecondRepresentation) {
  platform::ui::Image::resetForTesting();
  auto image = platform::ui::Image::named("icon_close");
  ASSERT_TRUE(image);
  ASSERT_EQ(image->representations().size(), 2u);
  EXPECT_EQ(image->size().width, 30);
  EXPECT_EQ(image->representations()[0].pixelsWide, 30);
  EXPECT_EQ(image->representations()[1].pixelsWide, 60);
  auto plain = platform::ui::Image::named("copy");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->representations().size(), 1u);
}

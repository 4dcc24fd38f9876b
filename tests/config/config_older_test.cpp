#include "config/OlderRunTimeSettings.h"

#include <regex>

#include "tests/config/config_fixture.h"

using platform::json;
using platform::ui::Color;
using namespace configtest;

namespace {

class OlderSettingsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
  }
  OlderRunTimeSettings& older() { return OlderRunTimeSettings::shared(); }
};

TEST_F(OlderSettingsTest, EachStartMakesANewClientIdentifier) {
  static const std::regex form("^[0-9a-f]{32}$");
  std::string first = older().clientID();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  older().resetForTesting();
  EXPECT_NE(older().clientID(), first);
  EXPECT_FALSE(defaults().objectForKey("clientIDKey"));
  EXPECT_NE(OlderRunTimeSettings::createCUID("p"), OlderRunTimeSettings::createCUID("p"));
  EXPECT_TRUE(testenv::logContains("uuid:"));
  defaults().setString("clientIDKey", "kept");
  older().resetForTesting();
  EXPECT_EQ(older().clientID(), "kept");
}

TEST_F(OlderSettingsTest, SettersStoreOnlyChangesAndSurviveARestart) {
  EXPECT_TRUE(older().sprtPuncSwitch());
  older().setSprtPuncSwitch(true);
  EXPECT_FALSE(defaults().objectForKey("sprtPuncSwitchKey"));
  EXPECT_EQ(older().largeNum(), 1.5);
  EXPECT_EQ(older().captionWordColor(), Color::rgba(1, 0, 0));
  EXPECT_EQ(older().getCaptionWordColor(), Color::rgba(1, 1, 0));  // nothing stored: yellow
  EXPECT_EQ(older().getDigitalLaserColor(), Color::rgba(1, 0, 0));

  older().setSprtPuncSwitch(false);
  older().setBootUpSwitch(true);
  older().setWordInputSwitch(true);
  older().setMagnifyingSwitch(true);
  older().setLargeNum(2.25);
  older().setNoRemindVersion("1.2.3");
  older().setCaptionWordColor(Color::rgba(0, 0.5, 1, 1));
  defaults().resetForTesting();
  older().resetForTesting();
  EXPECT_FALSE(older().sprtPuncSwitch());
  EXPECT_TRUE(older().bootUpSwitch());
  EXPECT_TRUE(older().wordInputSwitch());
  EXPECT_TRUE(older().MagnifyingSwitch());
  EXPECT_EQ(older().largeNum(), 2.25);
  EXPECT_EQ(older().NoRemindVersion(), "1.2.3");
  EXPECT_EQ(older().captionWordColor(), Color::rgba(0, 0.5, 1, 1));
  EXPECT_EQ(older().getCaptionWordColor(), Color::rgba(0, 0.5, 1, 1));
}

TEST_F(OlderSettingsTest, DpiLabelsAndConversions) {
  EXPECT_FALSE(older().dpiArray());
  older().setMouseDpiArrayWithType(8);
  EXPECT_FALSE(older().dpiArray());
  EXPECT_EQ(older().getMouseDpiArray().front(), "600dpi");
  older().setMouseDpiArrayWithType(7);
  EXPECT_EQ(older().getMouseDpiArray().size(), 7u);
  older().setMouseDpiArrayWithType(0);
  EXPECT_EQ(older().getMouseDpiArray().size(), 7u);

  struct Case {
    int64_t type, index, value;
  } toValue[] = {{2, 0, 32}, {2, 5, 63}, {2, 6, 6}, {5, 0, 3}, {5, 9, 12}, {6, 0, 13}, {6, 5, 67}, {1, 4, 4}};
  for (const auto& c : toValue) {
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setType(c.type);
    EXPECT_EQ(older().getDpiNumWithIndex(c.index), c.value) << c.type << "/" << c.index;
  }
  struct Back {
    int64_t type, value, index;
  } toIndex[] = {{2, 42, 2}, {2, 43, 0}, {5, 7, 4}, {6, 13, 0}, {6, 67, 5}, {3, 99, 99}};
  for (const auto& c : toIndex) {
    WLUserInfoData::sharedWLUserInfoData().mouseInfoItem()->setType(c.type);
    EXPECT_EQ(older().getIndexWithDpiNum(c.value), c.index) << c.type << "/" << c.value;
  }
}

}  // namespace

// The pop-up settings over the user defaults, and the login item they switch.
#include <gtest/gtest.h>

#include "platform/user_defaults.h"
#include "tests/translate/translate_fixture.h"

using namespace translatetest;

namespace {

using Defaults = platform::UserDefaults;

class ConfigurationTest : public TranslateFixture {
 protected:
  Configuration& config() { return Configuration::shared(); }
  std::optional<json> stored(const char* key) { return Defaults::standard().objectForKey(key); }
  // As a restart would: the file is read again and the settings loaded anew.
  void restart() {
    Defaults::standard().resetForTesting();
    config().resetForTesting();
  }
};

TEST_F(ConfigurationTest, EmptyStoreGivesDefaultsAndStoresThem) {
  EXPECT_FALSE(config().autoCopyTranslateResult());
  EXPECT_FALSE(config().translateIdentifier());
  EXPECT_EQ(config().from(), 0u);
  EXPECT_EQ(config().to(), 5u);
  EXPECT_FALSE(config().isPin());
  EXPECT_FALSE(config().isFold());
  EXPECT_EQ(stored("configuration_auto_copy_translate_result"), json(false));
  EXPECT_EQ(stored("configuration_from"), json(0));
  EXPECT_EQ(stored("configuration_to"), json(5));
  EXPECT_EQ(stored("configuration_pin"), json(false));
  EXPECT_EQ(stored("configuration_fold"), json(false));
  EXPECT_FALSE(stored("configuration_translate_identifier"));
}

TEST_F(ConfigurationTest, ValueOfTheWrongKindIsRepaired) {
  struct Case {
    const char* key;
    json bad;
    json repaired;
  } cases[] = {
      {"configuration_fold", "yes", false},
      {"configuration_pin", "1", false},
      {"configuration_to", "en", 5},
      {"configuration_from", json::array({1}), 0},
      {"configuration_auto_copy_translate_result", json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Defaults::standard().setObject(c.key, c.bad);
    restart();
    EXPECT_EQ(stored(c.key), c.repaired);
  }
  EXPECT_FALSE(config().isFold());
  EXPECT_EQ(config().to(), 5u);
  // An identifier that is not text is dropped, not kept.
  Defaults::standard().setObject("configuration_translate_identifier", 7);
  restart();
  EXPECT_FALSE(config().translateIdentifier());
  EXPECT_FALSE(stored("configuration_translate_identifier"));
}

// The pin and the auto-copy switch are read with the check that they are numbers:
// a stored integer is one, and reads as yes when it is not 0; it is written back as a flag.
TEST_F(ConfigurationTest, PinAndAutoCopyTakeNumbers) {
  struct Case {
    json stored;
    bool on;
  } cases[] = {{1, true}, {2, true}, {json(uint64_t{7}), true}, {0, false}, {0.5, true}, {-1, true},
               {true, true}, {false, false}, {"1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    Defaults::standard().setObject("configuration_pin", c.stored);
    Defaults::standard().setObject("configuration_auto_copy_translate_result", c.stored);
    restart();
    EXPECT_EQ(config().isPin(), c.on);
    EXPECT_EQ(config().autoCopyTranslateResult(), c.on);
    EXPECT_EQ(stored("configuration_pin"), json(c.on));
  }
}

TEST_F(ConfigurationTest, ChangesAreWrittenAtOnceAndSurviveARestart) {
  config().setIsPin(true);
  EXPECT_EQ(stored("configuration_pin"), json(true));
  config().setTo(6);
  config().setTranslateIdentifier(std::string("baidu"));
  config().setAutoCopyTranslateResult(true);
  restart();
  EXPECT_TRUE(config().isPin());
  EXPECT_EQ(config().to(), 6u);
  EXPECT_EQ(config().translateIdentifier(), "baidu");
  EXPECT_TRUE(config().autoCopyTranslateResult());
  config().setTranslateIdentifier(std::nullopt);
  EXPECT_FALSE(stored("configuration_translate_identifier"));
}

TEST_F(ConfigurationTest, OnlyTheSetterSwitchesTheLoginItem) {
  EXPECT_FALSE(config().launchAtStartup());
  EXPECT_EQ(loginItems->calls, 0);  // reading changes nothing
  config().setLaunchAtStartup(true);
  EXPECT_EQ(stored("configuration_launch_at_startup"), json(true));
  EXPECT_TRUE(loginItems->isEnabled());
  EXPECT_TRUE(config().launchAtStartup());
  EXPECT_EQ(loginItems->calls, 1);
  loginItems->failNext = true;
  EXPECT_FALSE(config().updateLoginItemWithLaunchAtStartup(false));
  config().setLaunchAtStartup(false);
  EXPECT_FALSE(loginItems->isEnabled());
  EXPECT_FALSE(config().automaticallyChecksForUpdates());
  config().setAutomaticallyChecksForUpdates(true);
  EXPECT_FALSE(config().automaticallyChecksForUpdates());
}

}  // namespace

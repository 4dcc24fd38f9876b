#include <gtest/gtest.h>

#include <filesystem>

#include "config/DeviceIdentificationList.h"
#include "platform/paths.h"
#include "tests/support/resets/config.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using platform::json;

class IdentificationList : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::config);
    dir = testenv::home() / "DeviceConfigs";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void describe(const std::string& model, const std::string& text) {
    fs::create_directories(dir / model);
    platform::AppPaths::writeFileAtomically(dir / model / "device.json", text);
  }
  DeviceIdentificationList& list = DeviceIdentificationList::shared();
  fs::path dir;
};

TEST_F(IdentificationList, CollectsEveryEntryWithAPid) {
  describe("12", R"({"identification":[{"vid":"1d5a","pid":"0xca10","model":12,"name":"R","rawdata":1},
                                        {"vid":"1d5a"}]})");
  describe("13", R"({"identification":[{"vid":"1d5a","pid":"CA10","model":"13"}]})");
  describe("bad", "not json");
  describe("noarray", R"({"identification":{"pid":"1"}})");
  fs::create_directories(dir / "empty");
  platform::AppPaths::writeFileAtomically(dir / "plain.txt", "x");

  list.getAllDeviceConfigDatas(dir.string());
  ASSERT_EQ(list.pidList().size(), 2u);  // the same identity twice: both kept
  for (const auto& e : list.pidList()) EXPECT_TRUE(DeviceIdentificationList::entryMatches(e, 0x1D5A, 0xCA10));
  EXPECT_TRUE(testenv::logContains("读取 6 个 JSON 文件，总耗时: "));

  // A second call appends again.
  list.getAllDeviceConfigDatas(dir.string());
  EXPECT_EQ(list.pidList().size(), 4u);
}

TEST_F(IdentificationList, MissingFolderIsLoggedAndChangesNothing) {
  list.getAllDeviceConfigDatas((dir / "absent").string());
  EXPECT_TRUE(list.pidList().empty());
  EXPECT_TRUE(testenv::logContains("Error: "));
}

TEST_F(IdentificationList, ReadingEntries) {
  struct Case {
    const char* name;
    json entry;
    bool matches;  // 0x1d5a / 0xca10
  } cases[] = {
      {"plain digits", {{"vid", "1d5a"}, {"pid", "ca10"}}, true},
      {"0x prefix and upper case", {{"vid", "0X1D5A"}, {"pid", "0xCA10"}}, true},
      {"digits read from the start", {{"vid", "1d5a "}, {"pid", "ca10zz"}}, true},
      {"other product", {{"vid", "1d5a"}, {"pid", "ca11"}}, false},
      {"no vid", {{"pid", "ca10"}}, false},
      {"pid not text", {{"vid", "1d5a"}, {"pid", 51728}}, false},
      {"too wide", {{"vid", "11d5a"}, {"pid", "ca10"}}, false},
      {"no digits", {{"vid", "0x"}, {"pid", "ca10"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceIdentificationList::entryMatches(c.entry, 0x1D5A, 0xCA10), c.matches);
  }
  EXPECT_EQ(DeviceIdentificationList::entryModel({{"model", "205"}}), 205);
  EXPECT_EQ(DeviceIdentificationList::entryModel({{"model", 4622}}), 4622);
  EXPECT_FALSE(DeviceIdentificationList::entryModel({{"model", "x"}}));
  EXPECT_EQ(DeviceIdentificationList::entryModel({{"model", 12.0}}), 12);
  // A number no model can have is no model, not an undefined conversion.
  EXPECT_FALSE(DeviceIdentificationList::entryModel({{"model", 1e300}}));
  EXPECT_FALSE(DeviceIdentificationList::entryModel({{"model", -1e19}}));
  EXPECT_TRUE(DeviceIdentificationList::entrySendsRawAudio({{"rawdata", "1"}}));
  EXPECT_TRUE(DeviceIdentificationList::entrySendsRawAudio({{"rawdata", 1}}));
  EXPECT_FALSE(DeviceIdentificationList::entrySendsRawAudio({{"rawdata", "01"}}));
  EXPECT_FALSE(DeviceIdentificationList::entrySendsRawAudio({{"rawdata", true}}));
}

TEST_F(IdentificationList, UuidListIsFreshEveryCall) {
  auto first = DeviceIdentificationList::uuidList();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first.front(), "fff0");
  EXPECT_EQ(first[4], "b4fa9a50-b4fe-49bd-b55b-d949ba0c8beb");
  EXPECT_EQ(first.back(), "b03e");
  first.clear();
  EXPECT_EQ(DeviceIdentificationList::uuidList().size(), 10u);
}

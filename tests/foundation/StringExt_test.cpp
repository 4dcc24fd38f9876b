#include "foundation/StringExt.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>

#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/settings.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

namespace {

using namespace StringExt;

class StringExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
    testenv::clearLog();
  }
};

// Runs the body in a time zone eight hours east of UTC and restores the old one.
template <class F>
void inZone(const char* tz, F body) {
  const char* old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  body();
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(StringExtTest, TimeTextsFollowTheClock) {
  double now = platform::Clock::unixNow();
  auto stamp = wl_getCurrentTimeStamp();
  auto millis = wl_currentTimeStr();
  EXPECT_EQ(stamp.find('.'), std::string::npos);
  EXPECT_EQ(millis.find('.'), std::string::npos);
  EXPECT_EQ(std::stol(stamp), long(now));
  EXPECT_NEAR(std::stod(millis), now * 1000.0, 1.0);

  inZone("CST-8", [] {
    auto date = wl_getCurrentDateString();
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << date;
    auto rfc = wl_rfc1123String();
    EXPECT_TRUE(std::regex_match(rfc, std::regex(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)")))
        << rfc;
    // The local text is eight hours ahead of the GMT one.
    std::tm tm{};
    strptime(rfc.c_str() + 5, "%d %b %Y %H:%M:%S", &tm);
    char expected[32];
    std::time_t t = timegm(&tm) + 8 * 3600;
    std::tm local{};
    gmtime_r(&t, &local);
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(wl_getCurrentDateString(), expected);
  });

  std::string before = wl_getCurrentDateString();
  testenv::advance(90);
  EXPECT_NEAR(timeIntervalBetweenTimeString(before, wl_getCurrentDateString()), 90, 1);
}

TEST_F(StringExtTest, IntervalsBetweenLocalTimeTexts) {
  struct Case {
    const char* first;
    const char* second;
    double seconds;
    bool logged;
  };
  const Case cases[] = {
      {"2024-01-01 00:00:00", "2024-01-01 00:01:30", 90, false},
      {"2024-01-01 00:01:30", "2024-01-01 00:00:00", -90, false},
      {"2024-02-28 23:00:00", "2024-03-01 01:00:00", 26 * 3600, false},
      {"2024-01-01", "2024-01-01 00:01:30", 0, true},
      {"2024-01-01 00:00:00", "2024-01-01", 0, true},
      {"2024-04-31 00:00:00", "2024-05-01 00:00:00", 0, true},
      {"2024-01-01 00:00:00 junk", "2024-01-01 00:00:00", 0, true},
      {"", "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    testenv::clearLog();
    EXPECT_DOUBLE_EQ(timeIntervalBetweenTimeString(c.first, c.second), c.seconds);
    EXPECT_EQ(testenv::logContains("One of the date strings could not be parsed."), c.logged);
  }
}

TEST_F(StringExtTest, Digests) {
  EXPECT_EQ(wl_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(get32BitMD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  for (std::string text : {"abc", "你好", "The quick brown fox"}) {
    EXPECT_EQ(wl_md5(text), get32BitMD5String(text));
    EXPECT_EQ(get16BitMD5String(text), get32BitMD5String(text).substr(8, 16));
    EXPECT_TRUE(std::regex_match(sha256Value(text), std::regex("[0-9a-f]{64}")));
  }
  EXPECT_EQ(wl_md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The C-string forms stop at a zero byte; the whole-bytes form does not.
  std::string withZero("abc\0def", 7);
  EXPECT_EQ(wl_md5(withZero), wl_md5("abc"));
  EXPECT_NE(get32BitMD5String(withZero), wl_md5("abc"));
  EXPECT_EQ(sha256Value(withZero), sha256Value("abc"));
  EXPECT_EQ(sha256Value("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  auto mac = hmacSHA256WithSecret("Jefe", "what do ya want for nothing?");
  EXPECT_EQ(mac, "W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM=");
  EXPECT_EQ(mac.size(), 44u);

  auto file = testenv::home() / "digest.bin";
  ASSERT_TRUE(platform::AppPaths::writeFileAtomically(file, std::string("abc")));
  EXPECT_EQ(getFileMD5StrFromPath(file.string()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(getFileMD5StrFromPath((testenv::home() / "missing.bin").string()), "");
}

TEST_F(StringExtTest, Base64) {
  EXPECT_EQ(wl_base64EncodeString("你好"), "5L2g5aW9");
  EXPECT_EQ(base64EncodeString(""), "");
  EXPECT_EQ(wl_base64DecodeString("5L2g5aW9"), "你好");
  EXPECT_EQ(base64DecodeString(wl_base64EncodeString("a\nb")), "a\nb");
  EXPECT_FALSE(wl_base64DecodeString("5L2g\n5aW9"));  // line breaks are refused
  EXPECT_FALSE(wl_base64DecodeString("5L2g5aW"));
  EXPECT_FALSE(wl_base64DecodeString("/w=="));  // 0xFF is no UTF-8
}

TEST_F(StringExtTest, FormEncodingAndNumberTexts) {
  EXPECT_EQ(mm_urlencode("a b&ü"), "a+b%26%C3%BC");
  EXPECT_EQ(mm_urlencode("A-Z_0.9~"), "A-Z_0.9~");
  EXPECT_EQ(mm_urlencode("100%/x"), "100%25%2Fx");

  struct HexCase {
    const char* hex;
    const char* binary;
  };
  for (const auto& c : {HexCase{"1f", "00011111"}, HexCase{"1g", "0001"}, HexCase{"", ""}, HexCase{"A", "1010"}})
    EXPECT_EQ(getBinaryByHex(c.hex), c.binary) << c.hex;

  EXPECT_EQ(convertDecimalSystemFromBinarySystem("1011"), "11");
  EXPECT_EQ(convertDecimalSystemFromBinarySystem(""), "0");
  EXPECT_EQ(convertDecimalSystemFromBinarySystem("1x1"), "5");
  EXPECT_EQ(convertDecimalSystemFromBinarySystem(std::string(200, '1')), std::to_string(LONG_MAX));

  EXPECT_EQ(convertHexStrToData("abc"), (std::vector<uint8_t>{0x0A, 0xBC}));
  EXPECT_EQ(convertHexStrToData("0A0B"), (std::vector<uint8_t>{0x0A, 0x0B}));
  EXPECT_FALSE(convertHexStrToData(""));
}

TEST_F(StringExtTest, JsonText) {
  EXPECT_FALSE(dictionaryWithJsonString("{"));
  EXPECT_FALSE(dictionaryWithJsonString("123"));
  EXPECT_FALSE(dictionaryWithJsonString("\"text\""));
  auto list = dictionaryWithJsonString("[1,2]");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, platform::json::array({1, 2}));
  auto object = dictionaryWithJsonString(R"({"ws":[{"cw":[{"w":"你好"}]}]})");
  ASSERT_TRUE(object);
  (*object)["extra"] = 1;  // mutable
  EXPECT_EQ((*object)["ws"][0]["cw"][0]["w"], "你好");
  EXPECT_TRUE(testenv::logMessages().empty());
}

TEST_F(StringExtTest, TrimmingPunctuationMarks) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"。你好？", "你好"},
      {" 你好？", "你好"},
      {"你好？ ", "你好？"},
      {"你好，", "你好，"},
      {"你好！", "你好！"},
      {"「打开」", "打开"},
      {"(open) ", "open)"},
      {"#打#开#", "打#开"},
      {"\u3000打开\n", "打开"},
      {"€¥•", ""},
      {"\xFF你好?", "\xFF你好"},
  };
  for (const auto& c : cases) EXPECT_EQ(deleteCharacters(c.in), c.out) << c.in;
  EXPECT_FALSE(deleteCharacters(""));

  EXPECT_EQ(puncMapByPuncStr("逗号"), "逗号");
  EXPECT_TRUE(punctuationComparison("。"));
  EXPECT_TRUE(punctuationComparison("!"));
  EXPECT_FALSE(punctuationComparison("。。"));
  EXPECT_FALSE(punctuationComparison(""));
}

TEST_F(StringExtTest, Joining) {
  EXPECT_EQ(mm_stringByCombineComponents({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(mm_stringByCombineComponents({"a", "b", "c"}, ""), "abc");
  EXPECT_EQ(mm_stringByCombineComponents({"a"}, ", "), "a");
  EXPECT_FALSE(mm_stringByCombineComponents({}, ", "));
}

TEST_F(StringExtTest, HardwareAddressOfTheConfiguredInterface) {
  platform::Settings::shared().setForTesting({{"network", {{"interface", "lo"}}}});
  EXPECT_EQ(wl_getMacAddress(), "00:00:00:00:00:00");

  platform::Settings::shared().setForTesting({{"network", {{"interface", "nosuchif9"}}}});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(wl_getMacAddress());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: if_nametoindex error\n");

  // Without the setting: the first non-loopback interface, when the machine has one.
  platform::Settings::shared().setForTesting(platform::json::object());
  testing::internal::CaptureStdout();
  auto address = wl_getMacAddress();
  auto printed = testing::internal::GetCapturedStdout();
  if (address) {
    EXPECT_TRUE(std::regex_match(*address, std::regex("([0-9A-F]{2}:){5}[0-9A-F]{2}"))) << *address;
    EXPECT_NE(*address, "00:00:00:00:00:00");
  } else {
    EXPECT_FALSE(printed.empty());
  }
}

}  // namespace

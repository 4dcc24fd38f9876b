#include "tests/config/config_fixture.h"

#include "foundation/StringExt.h"
#include "platform/crypto.h"
#include "platform/settings.h"

using platform::json;
using namespace configtest;

namespace {

constexpr const char* kMarloCheck = "chk-Marlo11";
constexpr const char* kDorvelCheck = "dorvel-check-016";
constexpr const char* kTamsorKey = "K3yT4ms0rK3yT4ms";
constexpr const char* kTamsorToken = "aaa.bbb+/.ccc=";

std::string percentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The value of one query field of an address.
std::string field(const std::string& address, const std::string& name) {
  auto at = address.find(name + "=");
  if (at == std::string::npos) return "<absent>";
  at += name.size() + 1;
  return address.substr(at, address.find('&', at) - at);
}

class PartnerTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    platform::Settings::shared().setForTesting(
        {{"network", {{"interface", "lo"}}},
         {"partner",
          {{"marlo", {{"check", kMarloCheck}}}, {"dorvel", {{"check", kDorvelCheck}}},
           {"tamsor", {{"key", kTamsorKey}, {"token", kTamsorToken}}}}}});
    setModel(30, "orva0a00b1c2d3e4");
  }
  std::string url(const std::string& address, std::optional<std::string> channel) {
    return catalogue().getUrl(address, channel);
  }
  const std::string mac = "00%3A00%3A00%3A00%3A00%3A00";  // the loopback interface
};

TEST_F(PartnerTest, PlainQueryChannelsAndUnknownChannels) {
  const std::string a = "https://p.example.com/page";
  EXPECT_EQ(url(a, "Quillane"),
            a + "?thirdSource=aiPelta&thirdUserId=orva0a00b1c2d3e4&thirdUserName=&thirdPhone=&isRequest=F");
  EXPECT_EQ(url(a, "brevanko"), a + "?deviceId=orva0a00b1c2d3e4&modelId=30");
  EXPECT_EQ(url(a, "Unknown"), a);
  EXPECT_EQ(url(a, ""), a);
  EXPECT_EQ(url(a, std::nullopt), a);
}

TEST_F(PartnerTest, EveryValueIsPercentEncoded) {
  setModel(30, "a&b=c d?#");
  std::string quillane = url("https://p.example.com/", "Quillane");
  EXPECT_EQ(field(quillane, "thirdUserId"), "a%26b%3Dc%20d%3F%23");
  EXPECT_EQ(field(quillane, "thirdUserName"), "");
  EXPECT_EQ(field(url("https://p.example.com/", "brevanko"), "deviceId"), "a%26b%3Dc%20d%3F%23");
}

TEST_F(PartnerTest, MarloAndDorvelCarryBase64QueryAndCheck) {
  for (auto [channel, check] : {std::pair{"Marlo", kMarloCheck}, std::pair{"Dorvel", kDorvelCheck}}) {
    SCOPED_TRACE(channel);
    const std::string a = "https://m.example.com/h5";
    std::string signedUrl = url(a, channel);
    ASSERT_EQ(signedUrl.rfind(a + "?data=", 0), 0u) << signedUrl;
    std::string data = percentDecode(field(signedUrl, "data"));
    EXPECT_EQ(field(signedUrl, "data").find_first_of("+/="), std::string::npos);
    auto query = StringExt::wl_base64DecodeString(data);
    ASSERT_TRUE(query);
    EXPECT_EQ(*query, "channel_id=01&device_id=orva0a00b1c2d3e4&model=30&pcid=" + mac +
                          "&timestramp=" + StringExt::wl_getCurrentTimeStamp() + "&action=click");
    EXPECT_EQ(field(signedUrl, "cc"), StringExt::wl_md5(data + check));
  }
}

TEST_F(PartnerTest, TamsorScramblesTheQueryAfterTheGivenQuery) {
  const std::string a = "https://ai.example.com/h5/index.html?lang=zh";
  std::string signedUrl = url(a, "Tamsor");
  ASSERT_EQ(signedUrl.rfind(a + "&data=", 0), 0u) << signedUrl;
  std::string data = percentDecode(field(signedUrl, "data"));
  auto scrambled = platform::crypto::base64Decode(data);
  ASSERT_TRUE(scrambled);
  auto plain = DeviceConfigManger::xor_encrypt(*scrambled);
  EXPECT_EQ(std::string(plain.begin(), plain.end()),
            "channel_id=0l&device_id=orva0a00b1c2d3e4&model=30&pcid=" + mac + "&timestamp=" +
                StringExt::wl_getCurrentTimeStamp() + "&token=aaa.bbb%2B%2F.ccc%3D&action=click");
  EXPECT_EQ(field(signedUrl, "cc"), StringExt::wl_md5(data + kTamsorKey));

  // The key repeats every 16 bytes.
  std::vector<uint8_t> zeros(20, 0);
  auto key = DeviceConfigManger::xor_encrypt(zeros);
  EXPECT_EQ(std::string(key.begin(), key.begin() + 16), kTamsorKey);
  EXPECT_EQ(std::string(key.begin() + 16, key.end()), std::string(kTamsorKey).substr(0, 4));
}

TEST_F(PartnerTest, TimeFieldFollowsTheClock) {
  std::string first = url("https://m.example.com/h5", "Marlo");
  testenv::advance(1.0);
  EXPECT_NE(url("https://m.example.com/h5", "Marlo"), first);
}

TEST_F(PartnerTest, MissingPartnerSettingLeavesTheAddressUnsignedAndIsLogged) {
  platform::Settings::shared().setForTesting({{"network", {{"interface", "lo"}}}});
  const std::string a = "https://m.example.com/h5?x=1";
  for (const char* channel : {"Marlo", "Dorvel", "Tamsor"}) {
    testenv::clearLog();
    EXPECT_EQ(url(a, channel), a) << channel;
    EXPECT_TRUE(testenv::logContains("missing setting \"partner.")) << channel;
  }
  // With the settings present nothing secret reaches the log.
  SetUp();
  testenv::clearLog();
  url(a, "Tamsor");
  url(a, "Marlo");
  for (const auto& line : testenv::logMessages()) {
    EXPECT_EQ(line.find(kTamsorKey), std::string::npos);
    EXPECT_EQ(line.find(kMarloCheck), std::string::npos);
  }
}

}  // namespace

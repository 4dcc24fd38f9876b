#include "config/StatisticManager.h"

#include <regex>

#include "foundation/StringExt.h"
#include "platform/runloop.h"
#include "tests/config/config_fixture.h"

using platform::json;
using namespace configtest;

namespace {

// Records every script; answers each evaluation on the main queue.
class RecordingWebView : public ScriptHost {
 public:
  void evaluateJavaScript(const std::string& script, Completion completion) override {
    scripts.push_back(script);
    std::optional<platform::Error> error;
    if (failWith) error = platform::Error{"WKErrorDomain", 4, *failWith};
    platform::MainQueue::post([completion, error] { completion(error); });
  }
  std::vector<std::string> scripts;
  std::optional<std::string> failWith;
};

class StatisticsTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    view = std::make_shared<RecordingWebView>();
    catalogue().setWebView(view);
    loadDescription(30, {{"displayName", {{"cn", "语音鼠标"}, {"en", "Voice Mouse"}}}});
    WLUserInfoData::sharedWLUserInfoData().setIpAddress("203.0.113.7");
  }
  // The event name and payload of the last script.
  std::pair<std::string, json> lastEvent() {
    static const std::regex form(R"(^sendStatEvent\('([a-z_]+)',(\{.*\})\);$)");
    std::smatch m;
    if (view->scripts.empty() || !std::regex_match(view->scripts.back(), m, form)) return {"<none>", json()};
    return {m[1], json::parse(m[2].str())};
  }
  std::shared_ptr<RecordingWebView> view;
};

TEST_F(StatisticsTest, FunctionEventCarriesTheCallersKeysAndTheCommonOnes) {
  json data = {{"marlo_stat_function", "语音打字"}, {"marlo_data_start", "2026-12-27 10:00:00"},
               {"marlo_data_end", "2026-12-27 10:00:04"}, {"marlo_data_duration", 4},
               {"marlo_data_userid", "someone"}};
  StatisticManager::deviceStatisticWtihState(2, data);
  auto [name, payload] = lastEvent();
  EXPECT_EQ(name, "marlo_event_function");
  EXPECT_EQ(payload.size(), 10u);
  EXPECT_EQ(payload["marlo_stat_function"], "语音打字");
  EXPECT_EQ(payload["marlo_data_duration"], 4);
  EXPECT_EQ(payload["marlo_data_userid"], "");
  EXPECT_EQ(payload["marlo_stat_model"], "30");
  EXPECT_EQ(payload["marlo_data_devicesn"], "orva0a00b1c2d3e4");
  EXPECT_EQ(payload["marlo_stat_devicetype"], "mouse");
  EXPECT_EQ(payload["marlo_stat_apptype"], "orvane");
  EXPECT_EQ(payload["marlo_data_time"], StringExt::wl_getCurrentDateString());
  EXPECT_TRUE(testenv::logContains("事件统计：marlo_event_function - "));
}

TEST_F(StatisticsTest, OtherStatesSendTheLoginSetAndIgnoreTheCallersData) {
  const char* names[] = {"marlo_event_login", "marlo_event_register", "", "marlo_event_usage", "marlo_event_error"};
  for (uint64_t state : {0, 1, 3, 4}) {
    SCOPED_TRACE(state);
    StatisticManager::deviceStatisticWtihState(state, json{{"ignored", 1}});
    auto [name, payload] = lastEvent();
    EXPECT_EQ(name, names[state]);
    EXPECT_EQ(payload.size(), 15u);
    EXPECT_FALSE(payload.contains("ignored"));
    EXPECT_EQ(payload["marlo_event_name"], "marlo_event_login");
    EXPECT_EQ(payload["marlo_data_userid"], "");
    EXPECT_EQ(payload["marlo_data_devicesn"], "orva0a00b1c2d3e4");
    EXPECT_EQ(payload["marlo_data_location"], "203.0.113.7");
    EXPECT_EQ(payload["marlo_stat_productname"], "语音鼠标");
    EXPECT_EQ(payload["marlo_stat_version"], StatisticManager::appVersion());
    EXPECT_EQ(payload["marlo_stat_os"], "OS X");
  }
  StatisticManager::deviceStatisticWtihState(5, std::nullopt);
  EXPECT_EQ(view->scripts.size(), 4u);
}

TEST_F(StatisticsTest, PayloadTextCannotLeaveItsLiteral) {
  setModel(30, "x');alert(1);//\"}");
  StatisticManager::deviceStatisticWtihState(2, json{{"marlo_stat_function", "a\\b'c"}});
  auto [name, payload] = lastEvent();
  EXPECT_EQ(payload["marlo_data_devicesn"], "x');alert(1);//\"}");
  EXPECT_EQ(payload["marlo_stat_function"], "a\\b'c");
  setModel(30, std::string("bad\xff\xfe utf8"));
  StatisticManager::deviceStatisticWtihState(2, std::nullopt);
  EXPECT_EQ(lastEvent().first, "marlo_event_function");
}

TEST_F(StatisticsTest, NoDeviceSendsModelZeroAndEmptySerial) {
  WLUserInfoData::sharedWLUserInfoData().setMouseInfoItem(nullptr);
  StatisticManager::deviceStatisticWtihState(0, std::nullopt);
  auto [name, payload] = lastEvent();
  EXPECT_EQ(payload["marlo_stat_model"], "0");
  EXPECT_EQ(payload["marlo_data_devicesn"], "");
}

TEST_F(StatisticsTest, EvaluationErrorIsLoggedAndNoViewSendsNothing) {
  view->failWith = "sendStatEvent is not defined";
  StatisticManager::deviceStatisticWtihState(2, json::object());
  EXPECT_FALSE(testenv::logContains("static error"));  // the completion comes on the main queue
  testenv::runUntilIdle();
  EXPECT_TRUE(testenv::logContains("static error === sendStatEvent is not defined,sendStatEvent('marlo_event_function',"));

  catalogue().setWebView(nullptr);
  testenv::clearLog();
  StatisticManager::deviceStatisticWtihState(2, json::object());
  testenv::runUntilIdle();
  EXPECT_FALSE(testenv::logContains("static error"));
  EXPECT_EQ(view->scripts.size(), 1u);
}

TEST(StatisticKeySets, FunctionSetIsFixed) {
  EXPECT_EQ(StatisticManager::funtionDatas(),
            json({{"marlo_stat_function", "device"}, {"marlo_data_start", "OS X"},
                  {"marlo_data_end", StatisticManager::appVersion()}, {"marlo_data_duration", "64"},
                  {"marlo_data_context", "64"}}));
}

}  // namespace

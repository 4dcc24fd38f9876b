// Whole page sessions played on the model web view: settings read and changed,
// application settings, voice keywords with the file choice, and the AI tab list.
#include "platform/crypto.h"
#include "platform/login_items.h"
#include "tests/shell/shell_fixture.h"

using platform::json;
using namespace platform::ui;

namespace {

class PageSession : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    platform::LoginItems::setSharedForTesting(nullptr);
    ShellTest::TearDown();
  }
  static std::string b64(const std::string& s) { return platform::crypto::base64Encode(platform::crypto::bytesOf(s)); }
  std::string fileAddress(const std::string& name) {
    std::filesystem::path p = work_ / name;
    platform::AppPaths::writeFileAtomically(p, "x");
    return "file://" + p.string();
  }
  json keywords() { return ask("voiceSearch/getKeyWords"); }
};

TEST_F(PageSession, SettingsReadAndChange) {
  auto& p = page(1);
  json s = ask("device/deviceSetting");
  ASSERT_EQ(s.size(), 44u);
  EXPECT_EQ(s["asr_typingOutputMode"], prefs().outMode());
  EXPECT_EQ(s["mKey_functions"], "7,8,16;11");
  EXPECT_EQ(s["serialNumber"], "sn");
  EXPECT_EQ(ask("device/setDeviceSetting"), s);  // no parameters: a read

  // The later of the two M key items wins; the reply echoes what was sent.
  json echo = ask("device/setDeviceSetting?mKey_function=19&mKeyShort_function=7&asr_typingOutputMode=1");
  EXPECT_EQ(echo, (json{{"mKey_function", "19"}, {"mKeyShort_function", "7"}, {"asr_typingOutputMode", "1"}}));
  EXPECT_EQ(keys().mKeyShort(), 7);
  EXPECT_EQ(prefs().outMode(), 1);

  // The save reads "trKeyLong_function"; the read answers "trKeyLong_funtion".
  ask("device/setDeviceSetting?trKeyLong_function=27");
  EXPECT_EQ(ask("device/deviceSetting")["trKeyLong_funtion"], 27);
  ask("device/setDeviceSetting?trKeyLong_funtion=31");
  EXPECT_EQ(keys().trKeyLong(), 27);

  struct Switch {
    const char* value;
    bool on;
  };
  for (const auto& c : {Switch{"yes", true}, Switch{"0", false}, Switch{"1", true}, Switch{"no", false}, Switch{"true", true}}) {
    SCOPED_TRACE(c.value);
    platform::NotificationCenter::defaultCenter().resetForTesting();
    ask(std::string("device/setDeviceSetting?getword_enable=") + c.value + "&x=1");
    EXPECT_EQ(prefs().transOpen(), c.on);
    EXPECT_TRUE(wasPosted("WordEnableNotification"));
  }

  // The search engine travels alone as Base64 (its "=" kept); the M key's engine is decoded by the parser.
  ask("device/setDeviceSetting?search_engine=" + b64("https://search.example.com/s?wd="));
  EXPECT_EQ(prefs().searchEngine(), "https://search.example.com/s?wd=");
  ask("device/setDeviceSetting?search_engine=!!!");  // does not decode: nothing stored
  EXPECT_EQ(prefs().searchEngine(), "https://search.example.com/s?wd=");
  ask("device/setDeviceSetting?mKey_searchEngine=" + b64("www.example.org"));
  EXPECT_EQ(keys().mKey_searchEngine(), "www.example.org");

  // The page's view of it all, read again.
  s = ask("device/deviceSetting");
  EXPECT_EQ(s["getword_enable"], true);
  EXPECT_EQ(s["mKeyShort_function"], 7);
  EXPECT_EQ(s["search_engine"], "https://search.example.com/s?wd=");
  EXPECT_EQ(p.replies().back().object["code"], 0);
}

TEST_F(PageSession, ApplicationSettings) {
  auto model = std::make_unique<platform::LoginItemsModel>();
  auto* login = model.get();
  platform::LoginItems::setSharedForTesting(std::move(model));
  page(1);
  json s = ask("app/appSetting");
  EXPECT_EQ(s["isHiddenUpdate"], true);
  // No list from the server: the languages the program has tables for, the current
  // one under the code the page is given.
  ASSERT_EQ(s["langList"].size(), 9u);
  EXPECT_EQ(s["langList"][2], (json{{"lang", s["language"]}, {"langName", "English"}}));
  EXPECT_EQ(s["language"], "en");
  EXPECT_EQ(s["langList"][5], (json{{"lang", "de"}, {"langName", "Deutsch"}}));
  prefs().setUiLanguageList(json::array({{{"lang", "en"}, {"langName", "English (server)"}}}));
  EXPECT_EQ(ask("app/appSetting")["langList"], prefs().uiLanguageList());
  prefs().setUiLanguageList(json::array());
  EXPECT_EQ(s["cachePath"], platform::AppPaths::documents().string());

  ask("app/setAppSetting?autoStart=true");
  EXPECT_TRUE(prefs().bootUpSwitch());
  EXPECT_TRUE(login->isEnabled());
  ask("app/setAppSetting?autoStart=maybe");
  EXPECT_TRUE(login->isEnabled());
  EXPECT_EQ(login->calls, 1);
  ask("app/setAppSetting?autoStart=false&areaFlag=0");
  EXPECT_FALSE(login->isEnabled());
  EXPECT_EQ(prefs().regionIndex(), 0u);

  // A new UI language is stored before the refetch, which fails here (no API host): the
  // server's texts of the language before are dropped and the views take the new
  // language from the program's own tables.
  platform::NotificationCenter::defaultCenter().resetForTesting();
  prefs().setAppLanguages(json{{"k", "Settings (server, English)"}});
  ask("app/setAppSetting?lang=de");
  testenv::runUntilIdle();
  EXPECT_EQ(prefs().uiLanguageCode(), "de");
  EXPECT_TRUE(testenv::logContains("请求语音列表失败"));
  EXPECT_TRUE(wasPosted("RefreshLanguageNotification"));
  EXPECT_EQ(prefs().appLanguages(), json::object());
}

TEST_F(PageSession, ClearingTheCacheWaitsForTheRemovalThenRelaunches) {
  int relaunches = 0;
  router().hooks.relaunch = [&] { ++relaunches; };
  auto& store = WebsiteDataStore::defaultDataStore();
  page(1);
  defaults().setBool("ISCANCEL_OTAUPDATE", true);

  // "false" still asks; cancelling changes nothing.
  ask("app/setAppSetting?cleanCache=false");
  ASSERT_EQ(Alert::shownAlerts().size(), 1u);
  auto alert = Alert::shownAlerts().front();
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(alert->informativeText, "The change takes effect after a restart. Restart now?");
  alert->pressButton("Cancel");
  testenv::runUntilIdle();
  EXPECT_EQ(store.removals(), 0);
  EXPECT_TRUE(testenv::logContains("All Other return code 1001"));

  store.setHoldsCompletions(true);
  ask("app/setAppSetting?cleanCache=1");
  Alert::shownAlerts().back()->pressButton("OK");
  testenv::runUntilIdle();
  EXPECT_EQ(store.removals(), 1);
  EXPECT_FALSE(defaults().boolForKey("ISCANCEL_OTAUPDATE"));
  testenv::advance(1);
  EXPECT_EQ(relaunches, 0);  // still removing
  store.completeHeldRemovals();
  testenv::runUntilIdle();
  EXPECT_EQ(relaunches, 1);
  EXPECT_TRUE(testenv::logContains("cache cleared successfully"));
  testenv::advance(ApplicationManager::kCacheClearTimeout);
  EXPECT_EQ(relaunches, 1);  // once

  // A removal that never ends: the relaunch comes at the time-out.
  ask("app/setAppSetting?cleanCache=1");
  Alert::shownAlerts().back()->pressButton("OK");
  testenv::runUntilIdle();
  testenv::advance(ApplicationManager::kCacheClearTimeout - 0.01);
  EXPECT_EQ(relaunches, 1);
  testenv::advance(0.01);
  EXPECT_EQ(relaunches, 2);
}

TEST_F(PageSession, VoiceKeywordsWithTheFileChoice) {
  auto& p = page(1);
  const std::string notes = fileAddress("my notes&=?.txt");

  // The page asks for a file, then adds the keyword with the chosen address.
  p.willChooseFile(notes);
  auto chosen = p.ask("operation/openDialog");
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->data["path"], notes);
  ask("voiceSearch/addKeyWord?keyword=notes&keywordType=1&keywordTypeDesc=文件&content=" + notes);
  // A web address keeps its own query whole and gets no file target.
  ask("voiceSearch/addKeyWord?keyword=news&keywordType=2&keywordTypeDesc=网址&content=https://news.example.com/s?q=a&b=c");
  // A path the user never chose is not made openable, and no preference is overwritten.
  defaults().setBool("privateStatus", true);
  ask("voiceSearch/addKeyWord?keyword=pw&keywordType=1&content=file:///etc/passwd");
  ask("voiceSearch/addKeyWord?keyword=pref&keywordType=1&content=privateStatus");

  json list = keywords();
  ASSERT_EQ(list["totalNum"], 4);
  const json& rows = list["array"];
  EXPECT_EQ(rows[0]["content"], notes);
  EXPECT_EQ(rows[0]["keywordTypeDesc"], "文件");
  EXPECT_EQ(rows[1]["content"], "https://news.example.com/s?q=a&b=c");
  EXPECT_EQ(rows[1]["keywordTypeDesc"], "网站");
  std::set<std::string> ids;
  for (const auto& r : rows) ids.insert(r["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 4u);  // added within one second, no two alike
  EXPECT_EQ(defaults().stringForKey(ApplicationManager::bookmarkKey(notes)), notes);
  EXPECT_FALSE(defaults().objectForKey(ApplicationManager::bookmarkKey("https://news.example.com/s?q=a&b=c")));
  EXPECT_FALSE(defaults().objectForKey(ApplicationManager::bookmarkKey("file:///etc/passwd")));
  EXPECT_FALSE(defaults().objectForKey(notes));  // never under the bare text
  EXPECT_TRUE(defaults().boolForKey("privateStatus"));
  // Spoken, the chosen file opens; the path the user never chose does not.
  Workspace::shared().resetForTesting();
  SearchCmdManager::sharedSearchCmdManager().requestMatchingCmd("open notes");
  ASSERT_FALSE(Workspace::shared().openedURLs().empty());
  EXPECT_EQ(Workspace::shared().openedURLs().front(), (work_ / "my notes&=?.txt").string());
  Workspace::shared().resetForTesting();
  testenv::clearLog();
  SearchCmdManager::sharedSearchCmdManager().requestMatchingCmd("pw");
  EXPECT_TRUE(testenv::logContains("!bookmarkData"));
  for (const auto& opened : Workspace::shared().openedURLs()) EXPECT_NE(opened, "/etc/passwd");

  // An edit with a "?" of its own parses to nothing and changes no row.
  const std::string notesId = rows[0]["id"];
  ask("voiceSearch/editKeyWord?id=" + notesId + "&keyword=a?b");
  EXPECT_EQ(keywords()["array"][0]["keyword"], "notes");
  ask("voiceSearch/editKeyWord?id=" + notesId + "&keyword=my notes");
  EXPECT_EQ(keywords()["array"][0]["keyword"], "my notes");

  // The file target moves with the keyword to a newly chosen file.
  const std::string plan = fileAddress("plan.txt");
  p.willChooseFile(plan);
  p.ask("operation/openDialog");
  ask("voiceSearch/editKeyWord?id=" + notesId + "&content=" + plan);
  EXPECT_EQ(keywords()["array"][0]["content"], plan);
  EXPECT_FALSE(defaults().objectForKey(ApplicationManager::bookmarkKey(notes)));
  EXPECT_EQ(defaults().stringForKey(ApplicationManager::bookmarkKey(plan)), plan);

  // Deleting: cancelled, no reply and the row stays; confirmed, the reply comes and the target goes.
  p.willPressButton("Cancel");
  const int cancelled = p.post("voiceSearch/deleteKeyWord?id=" + notesId);
  testenv::runUntilIdle();
  EXPECT_FALSE(p.replyTo(cancelled));
  EXPECT_EQ(keywords()["totalNum"], 4);
  p.willPressButton("OK");
  auto deleted = p.ask("voiceSearch/deleteKeyWord?id=" + notesId);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->object["data"], "");
  EXPECT_EQ(keywords()["totalNum"], 3);
  EXPECT_FALSE(defaults().objectForKey(ApplicationManager::bookmarkKey(plan)));
  EXPECT_TRUE(testenv::logContains("删除数据成功"));
}

// An answer that comes after the page was replaced (a confirmation the user gave
// later) is not given to the new page; the work itself is done.
TEST_F(PageSession, ALaterAnswerIsNotGivenToThePageThatReplacedTheAsker) {
  auto& p = page(1);
  ask("voiceSearch/addKeyWord?keyword=notes&keywordType=2&content=https://notes.example.com");
  const json rows = keywords()["array"];
  ASSERT_EQ(rows.size(), 1u);
  const int asked = p.post("voiceSearch/deleteKeyWord?id=" + rows[0]["id"].get<std::string>());
  testenv::runUntilIdle();
  ASSERT_FALSE(platform::ui::Alert::shownAlerts().empty());
  view_->webView()->load(LocalHtmlManager::deviceUrl(0));
  testenv::runUntilIdle();
  testenv::clearLog();
  ASSERT_TRUE(platform::ui::Alert::shownAlerts().back()->pressButton("OK"));
  testenv::runUntilIdle();
  EXPECT_FALSE(p.replyTo(asked));
  EXPECT_TRUE(testenv::logContains("bridge reply for a page that was replaced dropped"));
  EXPECT_EQ(keywords()["totalNum"], 0);
}

TEST_F(PageSession, AiTabList) {
  page(4);
  EXPECT_EQ(ask("operation/aiPageList"), json::array());
  // A list that does not decode or parse changes nothing; the secondary windows close all the same.
  for (const std::string& list : {std::string("not-base64!"), b64("[{\"tabName\": ")}) {
    SCOPED_TRACE(list);
    platform::NotificationCenter::defaultCenter().resetForTesting();
    testenv::clearLog();
    ask("operation/setAiPageList?list=" + list);
    EXPECT_TRUE(testenv::logContains("Error parsing JSON"));
    EXPECT_TRUE(wasPosted("SendEmailCloseNotification"));
    EXPECT_FALSE(wasPosted("AddAiTabNotification"));
    EXPECT_EQ(ask("operation/aiPageList"), json::array());
  }
  platform::NotificationCenter::defaultCenter().resetForTesting();
  const json tabs = json::array({{{"tabName", "Chat"}, {"tabUrl", "https://chat.example.com/"}, {"isShow", "1"}}});
  ask("operation/setAiPageList?list=" + b64(tabs.dump()));
  EXPECT_TRUE(wasPosted("AddAiTabNotification"));
  EXPECT_TRUE(wasPosted("SendEmailCloseNotification"));
}

}  // namespace

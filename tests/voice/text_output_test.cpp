#include <gtest/gtest.h>

#include <fstream>

#include "config/LanguageManger.h"
#include "config/WLUserInfoData.h"
#include "device/BluetoothService.h"
#include "device/UsbManager.h"
#include "foundation/HRBSqliteOperation.h"
#include "platform/settings.h"
#include "platform/ui/ui.h"
#include "platform/user_defaults.h"
#include "tests/support/resets/voice.h"
#include "tests/support/test_env.h"
#include "voice/SearchCmdManager.h"
#include "voice/WLActionManager.h"
#include "voice/WLCmdService.h"
#include "voice/WLKeyboardEventManager.h"

using namespace platform;
using namespace platform::ui;

namespace {

class TextOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::voice);
    Workspace::shared().setLaunchesProcesses(false);
  }
  static std::vector<PostedKeyEvent> keys() { return KeyEventPoster::posted(); }
};

PostedKeyEvent down(uint16_t key, uint64_t flags = 0) { return {key, true, flags, EventTap::hid}; }
PostedKeyEvent up(uint16_t key, uint64_t flags = 0) { return {key, false, flags, EventTap::hid}; }

}  // namespace

TEST_F(TextOutputTest, SystemPasteIsCommandVDownAndUpThenReturnHalfASecondLater) {
  LanguageManger::sharedLanguageManger().setOutMode(1);
  WLActionManager::copyAndPasteResult("你好", false, true);
  EXPECT_EQ(Pasteboard::general().string(), "你好");
  EXPECT_EQ(keys(), (std::vector<PostedKeyEvent>{down(9, 0x100000), up(9, 0x100000)}));
  testenv::advance(0.49);
  EXPECT_EQ(keys().size(), 2u);
  testenv::advance(0.01);
  EXPECT_EQ(keys(), (std::vector<PostedKeyEvent>{down(9, 0x100000), up(9, 0x100000), down(36), up(36)}));
}

TEST_F(TextOutputTest, EmptyTextOrFailedPasteboardDoesNothing) {
  LanguageManger::sharedLanguageManger().setOutMode(1);
  Pasteboard::general().setString("before");
  WLActionManager::copyAndPasteResult("", false, true);
  EXPECT_EQ(Pasteboard::general().string(), "before");
  EXPECT_TRUE(testenv::logContains("内容为空"));
  Pasteboard::general().setWritesFailForTesting(true);
  WLActionManager::copyAndPasteResult("x", false, true);
  testenv::advance(1.0);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(testenv::logContains("复制到粘贴板失败！"));
}

TEST_F(TextOutputTest, KeyFunctionsPostEveryKeyDownWithItsKeyUp) {
  struct Case { const char* name; std::function<void()> run; std::vector<PostedKeyEvent> want; };
  const Case cases[] = {
      {"Return", WLActionManager::sendEnterWithKeyBoard, {down(36), up(36)}},
      {"Delete", WLActionManager::sendDelWithKeyBoard, {down(51), up(51)}},
      {"lock screen", WLActionManager::sendLockScreeenKeyBoard, {down(12, 0x140000), up(12, 0x140000)}},
      {"Command+Tab", WLActionManager::sendWindowTabWithKeyBoard,
       {down(48, 0x100000), up(48, 0x100000), up(55, 0x100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyEventPoster::resetForTesting();
    c.run();
    EXPECT_EQ(keys(), c.want);
  }
  KeyEventPoster::resetForTesting();
  WLKeyboardEventManager::simulateCombinationKeyEvent();
  EXPECT_EQ(keys(), (std::vector<PostedKeyEvent>{down(6, 0xA0000), down(7, 0xA0000)}));
  testenv::advance(0.001);
  EXPECT_EQ(keys().size(), 4u);
  EXPECT_EQ(keys()[2], up(6, 0xA0000));
}

TEST_F(TextOutputTest, SelectionReadsThePasteboardASecondAfterTheCopy) {
  std::optional<std::string> got = "unset";
  int calls = 0;
  Pasteboard::general().setString("old");
  Selection::getText([&](const std::optional<std::string>& text) {
    got = text;
    ++calls;
  });
  EXPECT_EQ(keys(), (std::vector<PostedKeyEvent>{down(8, 0x100000), up(8, 0x100000)}));
  testenv::advance(0.99);
  EXPECT_EQ(calls, 0);
  testenv::advance(0.01);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, std::nullopt);  // nothing was selected
}

// ---- spoken commands ----

namespace {

class CommandTest : public TextOutputTest {
 protected:
  void SetUp() override {
    TextOutputTest::SetUp();
    HRBSqliteOperation::shareOperation().cleanTableWithtableName(std::string(SearchCmdManager::kTableName));
    HRBSqliteOperation::shareOperation().createTableWithtableName(std::string(SearchCmdManager::kTableName), SearchCmdModel{});
    LanguageManger::sharedLanguageManger().setSearchEngine("https://search.test/?q=");
  }
  void addRow(const std::string& keyword, const std::string& content, const std::string& type) {
    SearchCmdModel row;
    row.keyword = keyword;
    row.content = content;
    row.keywordType = type;
    row.keyId = std::to_string(++rows_);
    HRBSqliteOperation::shareOperation().insertDataBaseWithtableName(std::string(SearchCmdManager::kTableName), row,
                                                                     HRBCompletion{});
  }
  std::vector<std::string> opened() { return Workspace::shared().openedURLs(); }
  int rows_ = 0;
};

}  // namespace

TEST_F(CommandTest, KeywordsMatchOnlyWhenTheUtteranceHoldsThemWhole) {
  addRow("打开邮箱", "mail.test/inbox", "2");
  addRow("新闻", "https://news.test", "2");
  SearchCmdManager& m = SearchCmdManager::sharedSearchCmdManager();
  m.requestMatchingCmd("请打开邮箱。");
  EXPECT_EQ(opened(), std::vector<std::string>{"http://mail.test/inbox"});
  m.requestMatchingCmd("新闻");
  EXPECT_EQ(opened().back(), "https://news.test");
  // A syllable of a keyword is no match: the web search runs.
  m.requestMatchingCmd("邮");
  EXPECT_EQ(opened().back(), "https://search.test/?q=%E9%82%AE");
  // Only punctuation: nothing.
  const size_t before = opened().size();
  m.requestMatchingCmd("。？.");
  EXPECT_EQ(opened().size(), before);
}

TEST_F(CommandTest, KeywordsWrittenBetweenCommandsTakeEffectAtTheNext) {
  SearchCmdManager& m = SearchCmdManager::sharedSearchCmdManager();
  auto& store = HRBSqliteOperation::shareOperation();
  const std::string table = SearchCmdManager::kTableName;
  m.requestMatchingCmd("天气");
  EXPECT_EQ(opened().back(), "https://search.test/?q=%E5%A4%A9%E6%B0%94");
  addRow("天气", "https://weather.test", "2");  // an insert
  m.requestMatchingCmd("天气");
  EXPECT_EQ(opened().back(), "https://weather.test");
  SearchCmdModel changed;
  changed.keyword = "天气";
  changed.content = "https://forecast.test";
  changed.keywordType = "2";
  store.updataTableWithtableName(table, "keyword", changed, HRBCompletion{});  // an update
  m.requestMatchingCmd("天气");
  EXPECT_EQ(opened().back(), "https://forecast.test");
  store.delectDataBaseWithtableName(table, "keyword", "天气", HRBCompletion{});  // a delete
  m.requestMatchingCmd("天气");
  EXPECT_EQ(opened().back(), "https://search.test/?q=%E5%A4%A9%E6%B0%94");
}

TEST_F(CommandTest, WebSearchEncodesTheQueryAndNeedsAWebPrefix) {
  SearchCmdManager& m = SearchCmdManager::sharedSearchCmdManager();
  m.requestMatchingCmd("what is a#b?c%d&e");
  EXPECT_EQ(opened().back(), "https://search.test/?q=what%20is%20a%23b%3Fc%25d%26e");
  LanguageManger::sharedLanguageManger().setSearchEngine("file:///etc/passwd?");
  const size_t before = opened().size();
  m.requestMatchingCmd("hello");
  EXPECT_EQ(opened().size(), before);
  EXPECT_EQ(SearchCmdManager::searchAddress("javascript:alert(1)//", "x"), std::nullopt);
}

TEST_F(CommandTest, FileTargetsOpenAsDocumentsProgramsLaunchWithoutAShell) {
  const auto dir = testenv::home() / "targets";
  std::filesystem::create_directories(dir);
  const auto doc = dir / "notes.txt";
  std::ofstream(doc) << "x";
  const auto app = dir / "editor.desktop";
  std::ofstream(app) << "[Desktop Entry]\nName=Editor\nExec=/usr/bin/editor --new-window %U\nType=Application\n";
  const auto tool = dir / "tool.sh";
  std::ofstream(tool) << "#!/bin/sh\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  auto& defaults = UserDefaults::standard();
  for (const auto& p : {doc, app, tool}) defaults.setString("file://" + p.string(), p.string());
  addRow("笔记", "file://" + doc.string(), "1");
  addRow("编辑器", "file://" + app.string(), "1");
  addRow("工具", "file://" + tool.string(), "1");
  addRow("丢失", "file://" + (dir / "gone.txt").string(), "1");

  SearchCmdManager& m = SearchCmdManager::sharedSearchCmdManager();
  m.requestMatchingCmd("打开笔记");
  m.requestMatchingCmd("打开编辑器");
  m.requestMatchingCmd("运行工具");
  const auto commands = Workspace::shared().commands();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].back(), doc.string());
  EXPECT_EQ(commands[1], (std::vector<std::string>{"/usr/bin/editor", "--new-window"}));
  EXPECT_EQ(commands[2], (std::vector<std::string>{tool.string()}));

  // No bookmark: reported, nothing opens, and the match still ends the command (no web search).
  const size_t openedBefore = opened().size();
  m.requestMatchingCmd("丢失");
  EXPECT_TRUE(testenv::logContains("!bookmarkData"));
  EXPECT_TRUE(testenv::logContains("无法打开应用程序"));
  EXPECT_EQ(opened().size(), openedBefore);
  EXPECT_EQ(Workspace::shared().commands().size(), 3u);
}

TEST(SearchCmdText, IsChineseEncodesTheIdeographRangeAndSpaces) {
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"打开 邮箱", "%E6%89%93%E5%BC%80%20%E9%82%AE%E7%AE%B1"},
      {"a b#c?", "a%20b#c?"},        // nothing else is touched
      {"一丁", "一%E4%B8%81"},       // U+4E00 itself is outside the range, U+4E01 inside
      {"\xE9\xBF\xBE\xE9\xBF\xBF", "%E9%BF%BE\xE9\xBF\xBF"},  // U+9FFE inside, U+9FFF outside
      {"かな한글", "かな한글"},      // kana and hangul stay
      {"\xE6\x89", "\xE6\x89"},      // a cut sequence stays as it is
  };
  for (const auto& c : kCases) EXPECT_EQ(SearchCmdManager::isChinese(c.text), c.want) << c.text;
}

TEST_F(CommandTest, OlderOpenerTakesTheBookmarkOnlyForFilesAndFolders) {
  const auto doc = testenv::home() / "older.txt";
  std::ofstream(doc) << "x";
  auto& defaults = UserDefaults::standard();
  defaults.setString("file://" + doc.string(), doc.string());
  defaults.setString("file:///gone.txt", "/gone.txt");
  auto& service = WLCmdService::sharedWLCmdService();
  EXPECT_FALSE(service.openFileWithCmdPath(std::nullopt, "file"));

  EXPECT_TRUE(service.openFileWithCmdPath("file://" + doc.string(), "file"));
  ASSERT_EQ(Workspace::shared().commands().size(), 1u);
  EXPECT_EQ(Workspace::shared().commands()[0].back(), doc.string());
  EXPECT_TRUE(service.openFileWithCmdPath("file:///gone.txt", "folder"));  // stale: still YES
  EXPECT_EQ(Workspace::shared().commands().size(), 1u);
  testenv::clearLog();
  EXPECT_FALSE(service.openFileWithCmdPath("file:///nothing.txt", "file"));
  EXPECT_TRUE(testenv::logContains("!bookmarkData"));
  EXPECT_TRUE(testenv::logContains("打开：file:///nothing.txt"));

  // Every other kind, "1" among them, is a web address.
  EXPECT_TRUE(service.openFileWithCmdPath("mail.test/inbox", "1"));
  EXPECT_TRUE(service.openFileWithCmdPath("https://news.test/a b", "2"));
  EXPECT_EQ(opened(), (std::vector<std::string>{doc.string(), "http://mail.test/inbox", "https://news.test/a%20b"}));
  EXPECT_EQ(&WLCmdService::sharedWLCmdService(), &service);
}

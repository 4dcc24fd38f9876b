#include <sqlite3.h>

#include "tests/config/config_fixture.h"

using platform::json;
using namespace configtest;

namespace {

const json kTabs = json::array({
    {{"tabName", "chat_H5"}, {"url", "https://chat.example.com/"}, {"remark", ""}, {"encryptParam", "Marlo"}},
    {{"tabName", "write_H5"}, {"url", "https://write.example.com/"}, {"hidden", 1}},
    {{"tabName", "draw"}, {"url", "https://draw.example.com/"}, {"remark", "TypingEnter,BufferInDialogMode"}},
});

class TabListTest : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    prefs().setChianLanguages({{"chat", "聊天"}, {"write", "写作"}, {"draw", "绘画"}});
    prefs().setAppLanguages({{"chat", "Chat"}, {"write", "Write"}});
  }
  HRBSqliteOperation& store() { return HRBSqliteOperation::shareOperation(); }
  std::vector<DeviceConfigModel> allRows() {
    return store().selectAllDataBaseWithtableName<DeviceConfigModel>(DeviceConfigManger::kTabTable);
  }
  static std::vector<std::string> ids(const std::vector<DeviceConfigModel>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.tabId.value_or("-"));
    return out;
  }
  static std::vector<std::string> names(const std::vector<DeviceConfigModel>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.tabName.value_or("-"));
    return out;
  }
  // The list a page sends back: the AI list as dictionaries.
  json pageList() {
    json list = json::array();
    for (const auto& row : catalogue().getAiList()) list.push_back(DeviceConfigManger::dictionaryFromTab(row));
    return list;
  }
  void editable(int64_t model) { loadDescription(model, {{"showHiddenTab", 1}, {"devTab", kTabs}}); }
};

TEST_F(TabListTest, TabTitlesDropTheH5Suffix) {
  EXPECT_EQ(catalogue().getTabName("chat_H5"), "Chat");
  EXPECT_EQ(catalogue().getChinaTabName("chat_H5"), "聊天");
  EXPECT_EQ(catalogue().getTabName("draw"), "draw");  // the UI table lacks it
  EXPECT_EQ(catalogue().getTabName("video_H5"), "video_H5");
  EXPECT_EQ(catalogue().getTabName("a_H5b_H5"), "a_H5b_H5");  // "_H5" only counts at the end
}

TEST_F(TabListTest, WithoutEditableTabsTheListIsTheDescriptionsAndNothingIsStored) {
  loadDescription(30, {{"devTab", kTabs}, {"displayName", {{"cn", "鼠标"}, {"en", "Mouse"}}}});
  auto ai = catalogue().getAiList();
  EXPECT_EQ(ids(ai), (std::vector<std::string>{"30AI_0", "30AI_1", "30AI_2"}));
  EXPECT_EQ(names(ai), (std::vector<std::string>{"聊天", "写作", "绘画"}));
  EXPECT_EQ(ai[0].tabCode, "chat_H5");
  EXPECT_EQ(ai[0].other, "chat_H5");
  EXPECT_EQ(ai[0].encryptParam, "Marlo");
  EXPECT_EQ(ai[1].hidden, 1);
  EXPECT_EQ(ai[0].deviceNumer, 30);

  prefs().setUiLanguageCode("en");
  auto tabs = catalogue().getTabList();
  ASSERT_EQ(tabs.size(), 4u);
  EXPECT_EQ(tabs[0].tabName, "Mouse");
  EXPECT_EQ(tabs[0].tabCode, "Mouse");
  EXPECT_TRUE(allRows().empty());
}

TEST_F(TabListTest, FirstTabHasEmptyNameWithoutDisplayName) {
  loadDescription(30, {{"devTab", kTabs}});
  catalogue().setTabList({{{"tabName", "Extra"}, {"tabUrl", "https://extra.example.com/"}}});
  auto tabs = catalogue().getTabList();
  ASSERT_EQ(tabs.size(), 5u);
  EXPECT_EQ(tabs[0].tabName, "");
  EXPECT_EQ(tabs[0].tabCode, "");
  EXPECT_EQ(tabs[4].tabName, "Extra");
  EXPECT_EQ(tabs[4].url, "https://extra.example.com/");
}

TEST_F(TabListTest, EditableListIsStoredByTheFirstPageEdit) {
  editable(30);
  EXPECT_EQ(ids(catalogue().getAiList()), (std::vector<std::string>{"30AI_0", "30AI_1", "30AI_2"}));
  EXPECT_TRUE(allRows().empty());

  json list = pageList();
  list[1]["hidden"] = 0;
  catalogue().updateAiList(list);
  auto rows = catalogue().getFmdbCurrentDeviceTabList();
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"30AI_0", "30AI_1", "30AI_2"}));
  EXPECT_EQ(rows[1].hidden, 0);
  EXPECT_EQ(rows[0].other, "聊天");
}

TEST_F(TabListTest, PageEditFollowsPositionsAndAddsNewTabsWithRandomIds) {
  editable(30);
  catalogue().updateAiList(pageList());
  json stored = json::array();
  for (const auto& row : catalogue().getFmdbCurrentDeviceTabList())
    stored.push_back(DeviceConfigManger::dictionaryFromTab(row));
  ASSERT_EQ(stored.size(), 3u);
  // The page moves the last tab to the front and edits it, and adds one more.
  json moved = stored[2];
  moved["url"] = "https://moved.example.com/";
  moved["edited"] = 1;
  moved["hidden"] = 1;
  json added = {{"tabName", "新标签"}, {"url", "https://new.example.com/"}};
  catalogue().updateAiList(json::array({moved, stored[0], stored[1], added}));

  auto rows = catalogue().getFmdbCurrentDeviceTabList();
  ASSERT_EQ(rows.size(), 4u);
  // Position 0's values went to the stored row whose identifier is 30AI_0.
  EXPECT_EQ(ids(rows).front(), "30AI_0");
  EXPECT_EQ(rows[0].tabName, "聊天");
  EXPECT_EQ(rows[0].url, "https://moved.example.com/");
  EXPECT_EQ(rows[0].edited, 1);
  EXPECT_EQ(rows[0].hidden, 1);
  EXPECT_EQ(rows[1].url, "https://chat.example.com/");
  EXPECT_EQ(rows[2].url, "https://write.example.com/");
  const std::string id = rows[3].tabId.value_or("");
  ASSERT_EQ(id.rfind("30AI_", 0), 0u);
  int n = std::stoi(id.substr(5));
  EXPECT_GE(n, 20);
  EXPECT_LE(n, 100);
  EXPECT_EQ(rows[3].tabName, "新标签");
  EXPECT_EQ(rows[3].deviceNumer, 30);
  EXPECT_TRUE(testenv::logContains("添加数据成功 failArr []"));
}

TEST_F(TabListTest, MergeDropsMarkedRowsTheDescriptionNoLongerHas) {
  editable(30);
  catalogue().updateAiList(pageList());
  // The description loses its last tab, the one with the merged-away remark.
  loadDescription(30, {{"showHiddenTab", 1}, {"devTab", json::array({kTabs[0], kTabs[1]})}});
  EXPECT_EQ(names(catalogue().getAiList()), (std::vector<std::string>{"聊天", "写作"}));
}

TEST_F(TabListTest, MergeKeepsOtherModelsRows) {
  editable(30);
  catalogue().updateAiList(pageList());
  auto rowsOf30 = catalogue().getFmdbCurrentDeviceTabList();
  editable(78);
  catalogue().updateAiList(pageList());
  catalogue().getAiList();  // merge for 78
  setModel(30);
  EXPECT_EQ(catalogue().getFmdbCurrentDeviceTabList(), rowsOf30);
}

TEST_F(TabListTest, ReadingKeepsTheLastRowOfEachName) {
  setModel(30);
  for (auto [name, id] : {std::pair{"a", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}}) {
    DeviceConfigModel row;
    row.deviceNumer = 30;
    row.tabName = name;
    row.tabId = id;
    store().insertDataBaseWithtableName(DeviceConfigManger::kTabTable, row, nullptr);
  }
  EXPECT_EQ(ids(catalogue().getFmdbCurrentDeviceTabList()), (std::vector<std::string>{"2", "3", "4"}));
}

TEST_F(TabListTest, FailedReinsertLosesNoRow) {
  editable(30);
  catalogue().updateAiList(pageList());
  json list = pageList();  // reading merges the description in
  auto before = allRows();
  ASSERT_EQ(before.size(), 5u);
  // Every insert of a row whose url is the poisoned one is refused.
  ASSERT_EQ(sqlite3_exec(store().dataBase(),
                         "create trigger refuse before insert on FMDBDeviceAiConfigKey "
                         "when new.url = 'https://poison.example.com/' begin select raise(abort, 'refused'); end",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  list[1]["url"] = "https://poison.example.com/";
  catalogue().updateAiList(list);
  EXPECT_EQ(allRows(), before);
  EXPECT_TRUE(testenv::logContains("tab list unchanged"));

  // The merge on the next read fails the same way and keeps the rows too.
  sqlite3_exec(store().dataBase(), "update FMDBDeviceAiConfigKey set url = 'https://poison.example.com/'", nullptr,
               nullptr, nullptr);
  auto poisoned = allRows();
  catalogue().getAiList();
  EXPECT_EQ(allRows(), poisoned);

  // And the store works again once the cause is gone.
  sqlite3_exec(store().dataBase(), "drop trigger refuse", nullptr, nullptr, nullptr);
  catalogue().updateAiList(list);
  bool stored = false;
  for (const auto& row : catalogue().getFmdbCurrentDeviceTabList())
    stored |= row.tabId == "30AI_1" && row.url == "https://poison.example.com/";
  EXPECT_TRUE(stored);
}

TEST_F(TabListTest, EachSavedListIsOneTransaction) {
  int commits = 0;
  sqlite3_commit_hook(store().dataBase(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  catalogue().saveFMDB({{"showHiddenTab", 1}, {"identification", {{{"model", "41"}}}}, {"devTab", kTabs}});
  EXPECT_EQ(allRows().size(), 3u);
  EXPECT_EQ(commits, 1);
  editable(30);
  commits = 0;
  catalogue().updateAiList(pageList());  // the first page edit stores the list
  EXPECT_EQ(allRows().size(), 6u);
  EXPECT_EQ(commits, 1);
  sqlite3_commit_hook(store().dataBase(), nullptr, nullptr);
}

TEST_F(TabListTest, SingleShotSaverAndSync) {
  json description = {{"showHiddenTab", 1}, {"identification", {{{"model", "41"}, {"pid", "1"}}}}, {"devTab", kTabs}};
  catalogue().saveFMDB(description);
  auto rows = allRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].tabId, "41_ai_0");
  EXPECT_EQ(rows[0].deviceNumer, 41);
  catalogue().saveFMDB(description);  // the model has rows: nothing more
  EXPECT_EQ(allRows().size(), 3u);

  std::vector<DeviceConfigModel> first(2), second(2);
  first[0].tabName = "a";
  first[0].url = "old";
  first[1].tabName = "gone";
  second[0].tabName = "a";
  second[0].url = "new";
  second[1].tabName = "added";
  DeviceConfigManger::compareAndSyncArray(first, second);
  EXPECT_EQ(names(first), (std::vector<std::string>{"a", "added"}));
  EXPECT_EQ(first[0].url, "new");
}

}  // namespace

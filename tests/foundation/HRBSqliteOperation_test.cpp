#include "foundation/HRBSqliteOperation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "foundation/DeviceConfigModel.h"
#include "foundation/SearchCmdModel.h"
#include "platform/paths.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

namespace {

const char* kCmdTable = "FMDBCustomizeCmdList";
const char* kTabTable = "FMDBDeviceAiConfigKey";

SearchCmdModel cmd(const std::string& keyId, const std::string& word) {
  SearchCmdModel m;
  m.keyId = keyId;
  m.cmdWord = word;
  m.cmdType = "1";
  return m;
}

struct Outcome {
  int calls = 0;
  bool success = false;
  std::optional<std::string> message;
  HRBCompletion completion() {
    return [this](bool ok, const std::optional<std::string>& msg) {
      ++calls;
      success = ok;
      message = msg;
    };
  }
};

std::vector<std::string> columnsOf(const std::string& table) {
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(HRBSqliteOperation::shareOperation().dataBase(), ("pragma table_info(" + table + ")").c_str(),
                     -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  sqlite3_finalize(stmt);
  return names;
}

class SqliteStore : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
    testenv::clearLog();
  }
  HRBSqliteOperation& store = HRBSqliteOperation::shareOperation();
};

TEST_F(SqliteStore, TheDatabaseIsTheUsersAlone) {
  ASSERT_TRUE(store.createTableWithtableName(kCmdTable, SearchCmdModel{}));
  struct stat st {};
  ASSERT_EQ(::stat(HRBSqliteOperation::databasePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SqliteStore, TablesFollowTheModelsDeclarationOrder) {
  ASSERT_TRUE(store.createTableWithtableName(kCmdTable, SearchCmdModel{}));
  EXPECT_EQ(columnsOf(kCmdTable),
            (std::vector<std::string>{"cmdType", "customCmd", "customName", "cmdWord", "keyId", "content", "keyword",
                                      "keywordType", "keywordTypeDesc"}));
  EXPECT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  ASSERT_TRUE(store.createTableWithtableName<DeviceConfigModel>(kTabTable));
  EXPECT_EQ(columnsOf(kTabTable), HRBSqliteTool::allPropertyNamesFieldNameModel<DeviceConfigModel>());
  EXPECT_TRUE(std::filesystem::exists(testenv::home() / "Documents" / "HRBSqliteDataBase.sqlite"));
  EXPECT_TRUE(testenv::logContains("KDataBasePath == "));
}

TEST_F(SqliteStore, EmptyPropertiesAreLeftOutAndReadBackAbsent) {
  ASSERT_TRUE(store.createTableWithtableName<DeviceConfigModel>(kTabTable));
  DeviceConfigModel m;
  m.deviceNumer = 5;
  Outcome out;
  store.insertDataBaseWithtableName(kTabTable, m, out.completion());
  ASSERT_TRUE(out.success) << out.message.value_or("");
  EXPECT_FALSE(out.message);

  auto rows = store.selectAllDataBaseWithtableName(kTabTable);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("deviceNumer"), "5");
  EXPECT_EQ(rows[0].count("tabName"), 0u);
  auto models = store.selectAllDataBaseWithtableName<DeviceConfigModel>(kTabTable);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].deviceNumer, 5);
  EXPECT_FALSE(models[0].tabName);
}

TEST_F(SqliteStore, ValuesAreBoundNeverSpliced) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  const std::string tricky = "it's'); drop table FMDBCustomizeCmdList; --";
  Outcome out;
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", tricky), out.completion());
  ASSERT_TRUE(out.success);
  auto models = store.selectAllDataBaseWithtableName<SearchCmdModel>(kCmdTable);
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].cmdWord, tricky);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, HRBParameters{{"cmdWord", tricky}}, 0).size(), 1u);
}

TEST_F(SqliteStore, NamesThatAreNotIdentifiersNeverReachTheDatabase) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", "a"), nullptr);
  const char* bad[] = {"", "1abc", "a b", "t;drop table FMDBCustomizeCmdList", "x\"y", "a-b"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    Outcome out;
    EXPECT_FALSE(store.createTableWithtableName<SearchCmdModel>(name));
    EXPECT_FALSE(store.delectTableWithtableName(name));
    store.delectDataBaseWithtableName(kCmdTable, name, "a", out.completion());
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(out.message);
    store.delectDataBaseWithtableName(kCmdTable, HRBParameters{{name, "a"}}, 0, out.completion());
    EXPECT_FALSE(out.success);
    store.addNewPropertyWithtableName(kCmdTable, name, out.completion());
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(store.selectAllDataBaseWithtableName(name).empty());
  }
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 1u);
}

TEST_F(SqliteStore, OldTableKeepsItsColumnsAndRefusesNewOnes) {
  ASSERT_TRUE(store.cleanTableWithtableName(kCmdTable) == false);  // no table yet
  sqlite3_exec(store.dataBase(), "create table FMDBCustomizeCmdList(cmdType,keyId)", nullptr, nullptr, nullptr);
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  EXPECT_EQ(columnsOf(kCmdTable), (std::vector<std::string>{"cmdType", "keyId"}));
  Outcome out;
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", "w"), out.completion());
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.success);
  ASSERT_TRUE(out.message);
  EXPECT_NE(out.message->find("cmdWord"), std::string::npos) << *out.message;

  store.addNewPropertyWithtableName(kCmdTable, "cmdWord", out.completion());
  EXPECT_TRUE(out.success);
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", "w"), out.completion());
  EXPECT_TRUE(out.success);
}

TEST_F(SqliteStore, UpdateAndDeleteByKeyColumn) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", "one"), nullptr);
  store.insertDataBaseWithtableName(kCmdTable, cmd("k2", "two"), nullptr);

  Outcome out;
  auto changed = cmd("k2", "zwei");
  changed.cmdType.reset();  // absent: column left as it was
  store.updataTableWithtableName(kCmdTable, "keyId", changed, out.completion());
  EXPECT_TRUE(out.success);
  store.updataTableWithtableName(kCmdTable, "keyId", cmd("nobody", "x"), out.completion());
  EXPECT_TRUE(out.success);
  auto rows = store.selectAllDataBaseWithtableName(kCmdTable, "keyId='k2'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("cmdWord"), "zwei");
  EXPECT_EQ(rows[0].at("cmdType"), "1");

  store.delectDataBaseWithtableName(kCmdTable, "keyId", "missing", out.completion());
  EXPECT_TRUE(out.success);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 2u);
  store.delectDataBaseWithtableName(kCmdTable, "keyId", "k1", out.completion());
  EXPECT_TRUE(out.success);
  changed.cmdType = "1";
  EXPECT_EQ(store.selectAllDataBaseWithtableName<SearchCmdModel>(kCmdTable), std::vector<SearchCmdModel>{changed});
}

TEST_F(SqliteStore, ParameterConditions) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  auto a = cmd("k1", "w1");
  auto b = cmd("k2", "w1");
  auto c = cmd("k3", "w3");
  for (auto& m : {a, b, c}) store.insertDataBaseWithtableName(kCmdTable, m, nullptr);

  struct Case {
    const char* name;
    HRBParameters params;
    int selectType;
    size_t rows;
  };
  const Case cases[] = {
      {"and: both match", {{"cmdWord", "w1"}, {"keyId", "k2"}}, 0, 1},
      {"or: either matches", {{"cmdWord", "w3"}, {"keyId", "k2"}}, 1, 2},
      {"other type: no row", {{"cmdWord", "w1"}}, 2, 0},
      {"empty dictionary: no row", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, c.params, c.selectType).size(), c.rows);
  }

  Outcome out;
  store.delectDataBaseWithtableName(kCmdTable, HRBParameters{}, 0, out.completion());
  EXPECT_FALSE(out.success);
  EXPECT_TRUE(out.message);
  store.delectDataBaseWithtableName(kCmdTable, HRBParameters{{"cmdWord", "w1"}}, 2, out.completion());
  EXPECT_TRUE(out.success);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 3u);
  store.delectDataBaseWithtableName(kCmdTable, HRBParameters{{"cmdWord", "w1"}, {"keyId", "k3"}}, 1,
                                    out.completion());
  EXPECT_TRUE(out.success);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 0u);
}

TEST_F(SqliteStore, ConditionTextsAndMissingTables) {
  EXPECT_TRUE(store.selectAllDataBaseWithtableName("NoSuchTable").empty());
  EXPECT_TRUE(store.selectAllDataBaseWithtableName<SearchCmdModel>("NoSuchTable").empty());
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("k1", "a"), nullptr);
  store.insertDataBaseWithtableName(kCmdTable, cmd("k2", "b"), nullptr);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, std::string()).size(), 2u);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, "cmdWord='b'").size(), 1u);
  EXPECT_TRUE(store.selectAllDataBaseWithtableName(kCmdTable, "nonsense ((").empty());

  Outcome out;
  // A second statement behind the condition is refused.
  store.delectDataBaseWithtableName(kCmdTable, std::string("1; drop table FMDBCustomizeCmdList"), out.completion());
  EXPECT_FALSE(out.success);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 2u);
  store.delectDataBaseWithtableName(kCmdTable, std::string("keyId='k1'"), out.completion());
  EXPECT_TRUE(out.success);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 1u);

  Outcome cleared;
  store.delectAllDataBaseWithtableName(kCmdTable, cleared.completion());
  EXPECT_TRUE(cleared.success);
  EXPECT_TRUE(store.selectAllDataBaseWithtableName(kCmdTable).empty());
  EXPECT_TRUE(store.delectTableWithtableName(kCmdTable));
  EXPECT_FALSE(store.delectTableWithtableName(kCmdTable));
  store.delectAllDataBaseWithtableName(kCmdTable, cleared.completion());
  EXPECT_FALSE(cleared.success);
  EXPECT_NE(cleared.message.value_or("").find("no such table"), std::string::npos);
}

TEST_F(SqliteStore, ModelWithNoValuesIsRefused) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  Outcome out;
  store.insertDataBaseWithtableName(kCmdTable, SearchCmdModel{}, out.completion());
  EXPECT_FALSE(out.success);
  EXPECT_TRUE(out.message);
}

TEST_F(SqliteStore, UnknownColumnsAndNullIntegersReadBackWithoutACrash) {
  sqlite3_exec(store.dataBase(),
               "create table FMDBDeviceAiConfigKey(deviceNumer,tabName,extra);"
               "insert into FMDBDeviceAiConfigKey values(NULL,'t','x');"
               "insert into FMDBDeviceAiConfigKey values(' 12abc','u',NULL);",
               nullptr, nullptr, nullptr);
  auto models = store.selectAllDataBaseWithtableName<DeviceConfigModel>(kTabTable);
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].deviceNumer, 0);
  EXPECT_EQ(models[0].tabName, "t");
  EXPECT_EQ(models[1].deviceNumer, 12);
}

TEST_F(SqliteStore, BatchInsertIsOneTransactionAndReportsEveryFailure) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  int calls = 0;
  std::vector<SearchCmdModel> failed{cmd("stale", "x")};
  auto done = [&](const std::vector<SearchCmdModel>& f) {
    ++calls;
    failed = f;
  };
  int commits = 0;
  sqlite3_commit_hook(
      store.dataBase(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("1", "a"), cmd("2", "b"), cmd("3", "c")},
                                     done);
  sqlite3_commit_hook(store.dataBase(), nullptr, nullptr);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 3u);

  // Failures in the middle and at the start: the others are still stored.
  std::vector<SearchCmdModel> mixed{SearchCmdModel{}, cmd("4", "d"), SearchCmdModel{}, cmd("5", "e")};
  mixed[2].customName = "only";  // a model that the table takes
  mixed[0].cmdType.reset();
  store.insertsDataBaseWithtableName(kCmdTable, mixed, done);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], SearchCmdModel{});
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 6u);

  // An empty batch completes too.
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{}, done);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(failed.empty());

  // Every model fails against a missing table.
  store.insertsDataBaseWithtableName("NoSuchTable", std::vector<SearchCmdModel>{cmd("6", "f"), cmd("7", "g")}, done);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(failed.size(), 2u);
}

TEST_F(SqliteStore, BatchCompletionMayStartAnotherBatch) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  int inner = 0;
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("1", "a")},
                                     [&](const std::vector<SearchCmdModel>&) {
                                       store.insertsDataBaseWithtableName(
                                           kCmdTable, std::vector<SearchCmdModel>{cmd("2", "b")},
                                           [&](const std::vector<SearchCmdModel>& f) { inner += f.empty(); });
                                     });
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 2u);
}

TEST_F(SqliteStore, BatchUpdateReportsTheMessageOnlyOnFailure) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("1", "a"), cmd("2", "b")}, nullptr);

  int calls = 0;
  std::vector<SearchCmdModel> failed;
  std::optional<std::string> message;
  auto done = [&](const std::vector<SearchCmdModel>& f, const std::optional<std::string>& m) {
    ++calls;
    failed = f;
    message = m;
  };
  store.updataTableWithtableName(kCmdTable, "keyId", std::vector<SearchCmdModel>{cmd("1", "A"), cmd("2", "B")}, done);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(failed.empty());
  EXPECT_FALSE(message);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, "cmdWord='B'").size(), 1u);

  store.updataTableWithtableName(kCmdTable, "keyId", std::vector<SearchCmdModel>{cmd("1", "x"), SearchCmdModel{}},
                                 done);
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->empty());
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable, "cmdWord='x'").size(), 1u);

  store.updataTableWithtableName(kCmdTable, "keyId", std::vector<SearchCmdModel>{}, done);
  EXPECT_EQ(calls, 3);
}

TEST_F(SqliteStore, BatchesFromTwoThreadsDoNotInterleave) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  auto batch = [&](const std::string& prefix) {
    std::vector<SearchCmdModel> models;
    for (int i = 0; i < 200; ++i) models.push_back(cmd(prefix + std::to_string(i), prefix));
    int failures = 0;
    store.insertsDataBaseWithtableName(kCmdTable, models,
                                       [&](const std::vector<SearchCmdModel>& f) { failures += int(f.size()); });
    return failures;
  };
  int fa = -1, fb = -1;
  std::thread t([&] { fa = batch("a"); });
  fb = batch("b");
  t.join();
  EXPECT_EQ(fa, 0);
  EXPECT_EQ(fb, 0);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 400u);
}

TEST_F(SqliteStore, FailedOpenIsLoggedAndRetried) {
  auto documents = testenv::home() / "Documents";
  std::filesystem::remove_all(documents);
  ASSERT_TRUE(platform::AppPaths::writeFileAtomically(documents, "not a folder"));
  EXPECT_FALSE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  Outcome out;
  store.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), out.completion());
  EXPECT_FALSE(out.success);
  EXPECT_TRUE(out.message);
  EXPECT_TRUE(testenv::logContains("Cannot create the folder of the database"));

  std::filesystem::remove(documents);
  EXPECT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), out.completion());
  EXPECT_TRUE(out.success);
}

TEST_F(SqliteStore, AnUnreadableFileIsNamedInTheLogAndLeftAsItIs) {
  const auto path = HRBSqliteOperation::databasePath();
  // A good database of stored keywords, to be cut in half.
  std::string whole;
  {
    HRBSqliteOperation other;
    ASSERT_TRUE(other.createTableWithtableName<SearchCmdModel>(kCmdTable));
    std::vector<SearchCmdModel> rows;
    for (int i = 0; i < 200; ++i) rows.push_back(cmd(std::to_string(i), std::string(200, 'w')));
    other.insertsDataBaseWithtableName<SearchCmdModel>(kCmdTable, rows, nullptr);
  }
  ASSERT_TRUE(platform::AppPaths::readFile(path, whole));
  ASSERT_GT(whole.size(), 8192u);
  const auto text = testenv::home() / "notes.txt";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"truncated", [&] { ASSERT_TRUE(platform::AppPaths::writeFileAtomically(path, whole.substr(0, whole.size() / 2))); }},
      {"random bytes", [&] {
         std::string noise(8192, '\0');
         for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
         ASSERT_TRUE(platform::AppPaths::writeFileAtomically(path, noise));
       }},
      {"a link to a text file", [&] {
         ASSERT_TRUE(platform::AppPaths::writeFileAtomically(text, "shopping list\n"));
         std::filesystem::create_symlink(text, path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRBSqliteOperation::resetForTesting();
    c.make();
    std::string before;
    ASSERT_TRUE(platform::AppPaths::readFile(path, before));
    testenv::clearLog();
    EXPECT_FALSE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
    EXPECT_TRUE(store.selectAllDataBaseWithtableName(kCmdTable).empty());
    Outcome out;
    store.insertDataBaseWithtableName(kCmdTable, cmd("new", "x"), out.completion());
    EXPECT_FALSE(out.success);
    EXPECT_TRUE(store.unreadableReason());
    auto lines = testenv::logMessages();
    size_t named = 0;
    for (const auto& l : lines)
      if (l.find("The database " + path.string() + " cannot be read") != std::string::npos) ++named;
    EXPECT_EQ(named, 1u) << "logged once, naming the file";
    std::string after;
    ASSERT_TRUE(platform::AppPaths::readFile(path, after));
    EXPECT_EQ(after, before) << "the file is kept unchanged";
    std::filesystem::remove(path);
  }
  HRBSqliteOperation::resetForTesting();
  EXPECT_FALSE(store.unreadableReason());
  EXPECT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
}

TEST_F(SqliteStore, DirectlyConstructedStoreHasItsOwnConnection) {
  HRBSqliteOperation other;
  EXPECT_NE(other.dataBase(), store.dataBase());
  ASSERT_TRUE(other.createTableWithtableName<SearchCmdModel>(kCmdTable));
  other.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), nullptr);
  EXPECT_EQ(store.selectAllDataBaseWithtableName(kCmdTable).size(), 1u);
}

// ---- rows kept in memory ----

namespace {

// Every kept row, in the order a search tries them.
std::vector<SearchCmdModel> keptRows(HRBSqliteOperation& store) {
  std::vector<SearchCmdModel> rows;
  store.selectFirstWithtableName<SearchCmdModel>(kCmdTable, [&](const SearchCmdModel& m) {
    rows.push_back(m);
    return false;
  });
  return rows;
}

// The table as SQLite has it, in rowid order.
std::vector<SearchCmdModel> storedRows(HRBSqliteOperation& store) {
  std::vector<SearchCmdModel> rows;
  for (const auto& row : store.selectAllDataBaseWithtableName(kCmdTable, "1 order by rowid")) {
    SearchCmdModel m;
    for (const auto& [name, value] : row) HRBSqliteTool::setValueForKey(m, name, value.c_str());
    rows.push_back(m);
  }
  return rows;
}

std::optional<std::string> firstWithWord(HRBSqliteOperation& store, const std::string& word) {
  auto row = store.selectFirstWithtableName<SearchCmdModel>(
      kCmdTable, [&](const SearchCmdModel& m) { return m.cmdWord == word; });
  return row ? row->keyId : std::nullopt;
}

}  // namespace

TEST_F(SqliteStore, KeptRowsFollowEveryWriteOfTheStore) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("1", "a"), cmd("2", "b"), cmd("3", "a")},
                                     nullptr);
  ASSERT_EQ(keptRows(store).size(), 3u);  // read whole: from here on kept by the writes
  auto changed = cmd("1", "z");
  changed.cmdType.reset();
  auto typed = cmd("", "t");
  typed.keyId.reset();
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"insert", [&] { store.insertDataBaseWithtableName(kCmdTable, cmd("4", "d"), nullptr); }},
      {"update by key", [&] { store.updataTableWithtableName(kCmdTable, "keyId", changed, nullptr); }},
      {"update of no row", [&] { store.updataTableWithtableName(kCmdTable, "keyId", cmd("none", "x"), nullptr); }},
      {"batch insert",
       [&] {
         store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("5", "e"), cmd("6", "a")},
                                            nullptr);
       }},
      {"batch update",
       [&] {
         store.updataTableWithtableName(kCmdTable, "keyId", std::vector<SearchCmdModel>{cmd("2", "y"), cmd("5", "a")},
                                        HRBBatchUpdateCompletion<SearchCmdModel>{});
       }},
      {"delete by key", [&] { store.delectDataBaseWithtableName(kCmdTable, "keyId", "3", nullptr); }},
      {"delete by parameters", [&] { store.delectDataBaseWithtableName(kCmdTable, {{"cmdWord", "d"}}, 0, nullptr); }},
      {"delete by condition", [&] { store.delectDataBaseWithtableName(kCmdTable, "cmdWord='e' or keyId='6'", nullptr); }},
      {"insert after deletes", [&] { store.insertDataBaseWithtableName(kCmdTable, typed, nullptr); }},
      {"new column", [&] { store.addNewPropertyWithtableName(kCmdTable, "extra", nullptr); }},
      {"delete all", [&] { store.delectAllDataBaseWithtableName(kCmdTable, nullptr); }},
      {"insert into the emptied table", [&] { store.insertDataBaseWithtableName(kCmdTable, cmd("7", "g"), nullptr); }},
      {"clean", [&] { store.cleanTableWithtableName(kCmdTable); }},
      {"drop", [&] { store.delectTableWithtableName(kCmdTable); }},
  };
  for (const auto& [what, write] : writes) {
    write();
    EXPECT_EQ(keptRows(store), storedRows(store)) << "after the " << what;
  }
  EXPECT_TRUE(keptRows(store).empty());
  EXPECT_EQ(firstWithWord(store, "a"), std::nullopt);  // the table is gone: no match
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("8", "a"), nullptr);
  EXPECT_EQ(firstWithWord(store, "a"), "8");
}

TEST_F(SqliteStore, TheFirstMatchIsTheFirstInRowidOrder) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("A", "w"), nullptr);
  store.insertDataBaseWithtableName(kCmdTable, cmd("B", "w"), nullptr);
  EXPECT_EQ(firstWithWord(store, "w"), "A");
  // An update keeps the row where it was; a row inserted later comes after every other.
  auto a = cmd("A", "w");
  a.content = "changed";
  store.updataTableWithtableName(kCmdTable, "keyId", a, nullptr);
  EXPECT_EQ(firstWithWord(store, "w"), "A");
  store.delectDataBaseWithtableName(kCmdTable, "keyId", "A", nullptr);
  store.insertDataBaseWithtableName(kCmdTable, cmd("C", "w"), nullptr);
  EXPECT_EQ(firstWithWord(store, "w"), "B");
  EXPECT_EQ(firstWithWord(store, "none"), std::nullopt);
}

TEST_F(SqliteStore, ChangesMadePastTheStoreHaveTheRowsReadAgain) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), nullptr);
  EXPECT_EQ(firstWithWord(store, "b"), std::nullopt);

  // Another connection on the same file.
  HRBSqliteOperation other;
  other.insertDataBaseWithtableName(kCmdTable, cmd("2", "b"), nullptr);
  EXPECT_EQ(firstWithWord(store, "b"), "2");
  other.delectDataBaseWithtableName(kCmdTable, "keyId", "1", nullptr);
  EXPECT_EQ(firstWithWord(store, "a"), std::nullopt);

  // A statement of this connection made outside the store.
  ASSERT_EQ(sqlite3_exec(store.dataBase(), "insert into FMDBCustomizeCmdList(keyId,cmdWord) values('3','c')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(firstWithWord(store, "c"), "3");
  // ... even when the store's own write comes next.
  ASSERT_EQ(sqlite3_exec(store.dataBase(), "update FMDBCustomizeCmdList set cmdWord='d' where keyId='3'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  store.insertDataBaseWithtableName(kCmdTable, cmd("4", "e"), nullptr);
  EXPECT_EQ(keptRows(store), storedRows(store));
  EXPECT_EQ(firstWithWord(store, "d"), "3");
}

TEST_F(SqliteStore, ABatchRolledBackLeavesNoRowOfItKept) {
  ASSERT_TRUE(store.createTableWithtableName<SearchCmdModel>(kCmdTable));
  store.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), nullptr);
  ASSERT_EQ(keptRows(store).size(), 1u);
  // A commit hook that refuses turns the batch's commit into a rollback.
  sqlite3_commit_hook(store.dataBase(), [](void*) { return 1; }, nullptr);
  std::vector<SearchCmdModel> failed;
  store.insertsDataBaseWithtableName(kCmdTable, std::vector<SearchCmdModel>{cmd("2", "b"), cmd("3", "b")},
                                     [&](const std::vector<SearchCmdModel>& f) { failed = f; });
  store.updataTableWithtableName(kCmdTable, "keyId", std::vector<SearchCmdModel>{cmd("1", "z")},
                                 HRBBatchUpdateCompletion<SearchCmdModel>{});
  sqlite3_commit_hook(store.dataBase(), nullptr, nullptr);
  EXPECT_EQ(failed.size(), 2u);
  EXPECT_EQ(firstWithWord(store, "b"), std::nullopt);
  EXPECT_EQ(firstWithWord(store, "a"), "1");
  EXPECT_EQ(keptRows(store), storedRows(store));
}

TEST_F(SqliteStore, TablesMadeInTheBackgroundAreThereForTheNextUse) {
  // The global queue has not run yet: the insert makes the waiting table first.
  std::vector<bool> made;
  store.createTableInBackgroundWithtableName<SearchCmdModel>(kCmdTable, [&](bool ok) { made.push_back(ok); });
  store.createTableInBackgroundWithtableName<DeviceConfigModel>(kTabTable);
  Outcome out;
  store.insertDataBaseWithtableName(kCmdTable, cmd("1", "a"), out.completion());
  EXPECT_TRUE(out.success) << out.message.value_or("");
  EXPECT_EQ(made, std::vector<bool>{true});
  EXPECT_EQ(columnsOf(kTabTable), HRBSqliteTool::allPropertyNamesFieldNameModel<DeviceConfigModel>());
  testenv::runUntilIdle();
  EXPECT_EQ(made, std::vector<bool>{true}) << "made once";

  // Made by the global queue's task when nothing used the store before it; the rows
  // read into memory there too.
  store.delectTableWithtableName(kCmdTable);
  store.createTableInBackgroundWithtableName<SearchCmdModel>(kCmdTable, [&](bool ok) { made.push_back(ok); });
  store.keepRowsInBackgroundWithtableName<SearchCmdModel>(kCmdTable);
  testenv::runUntilIdle();
  EXPECT_EQ(made, (std::vector<bool>{true, true}));
  store.insertDataBaseWithtableName(kCmdTable, cmd("2", "b"), nullptr);
  EXPECT_EQ(firstWithWord(store, "b"), "2");

  // A store gone before its task ran is not reached.
  {
    HRBSqliteOperation other;
    other.createTableInBackgroundWithtableName<SearchCmdModel>("Other", [&](bool ok) { made.push_back(ok); });
  }
  testenv::runUntilIdle();
  EXPECT_EQ(made.size(), 2u);
}

TEST_F(SqliteStore, ATableMadeInTheBackgroundOnAnUnreadableFileReportsTheFailure) {
  HRBSqliteOperation::resetForTesting();
  ASSERT_TRUE(platform::AppPaths::writeFileAtomically(HRBSqliteOperation::databasePath(),
                                                      std::string(8192, '\x5a')));
  std::vector<bool> made;
  store.createTableInBackgroundWithtableName<SearchCmdModel>(kCmdTable, [&](bool ok) { made.push_back(ok); });
  testenv::runUntilIdle();
  EXPECT_EQ(made, std::vector<bool>{false});
  EXPECT_TRUE(store.unreadableReason());
  EXPECT_EQ(firstWithWord(store, "a"), std::nullopt);
}

TEST(SqliteTool, ReflectionAndNumbers) {
  DeviceConfigModel m;
  m.deviceNumer = -3;
  m.url = "u";
  EXPECT_EQ(HRBSqliteTool::propertiesApsFieldNameModel(m),
            (HRBValues{{"deviceNumer", "-3"}, {"url", "u"}, {"edited", "0"}, {"hidden", "0"}}));
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"42", 42},   {" -7x", -7}, {"abc", 0}, {"", 0}, {"+5", 5},
                        {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(HRBSqliteTool::integerValue(c.text), c.value) << c.text;
  for (int i = 0; i < 200; ++i) {
    int32_t r = HRBSqliteTool::getRandomNumber(20, 100);
    EXPECT_GE(r, 20);
    EXPECT_LE(r, 100);
  }
  EXPECT_EQ(HRBSqliteTool::getRandomNumber(7, 7), 7);
}

}  // namespace

// Batch insert of 1,000 keyword rows through the store against the same rows through
// one bare prepared statement in one transaction, both with the store's own settings
// (write-ahead log, synchronous=NORMAL); and one keyword insert as the settings page
// makes it, with those settings. Prints store time / bare time; the goal is at most 1.1.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/HRBSqliteOperation.h"
#include "foundation/SearchCmdModel.h"
#include "platform/paths.h"

namespace {

constexpr int kRows = 1000;
const char* kTable = "FMDBCustomizeCmdList";

std::vector<SearchCmdModel> makeRows() {
  std::vector<SearchCmdModel> rows;
  for (int i = 0; i < kRows; ++i) {
    SearchCmdModel m;
    m.cmdType = "2";
    m.customCmd = "open";
    m.customName = "keyword " + std::to_string(i);
    m.cmdWord = "打开浏览器 " + std::to_string(i);
    m.keyId = std::to_string(1700000000 + i);
    m.content = "https://example.invalid/page/" + std::to_string(i);
    m.keyword = "浏览器";
    m.keywordType = "1";
    m.keywordTypeDesc = "website";
    rows.push_back(std::move(m));
  }
  return rows;
}

void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void BM_StoreBatchInsert(benchmark::State& state) {
  auto& store = HRBSqliteOperation::shareOperation();
  store.createTableWithtableName<SearchCmdModel>(kTable);
  auto rows = makeRows();
  for (auto _ : state) {
    state.PauseTiming();
    store.cleanTableWithtableName(kTable);
    state.ResumeTiming();
    size_t failed = 0;
    store.insertsDataBaseWithtableName(kTable, rows,
                                       [&](const std::vector<SearchCmdModel>& f) { failed = f.size(); });
    if (failed) state.SkipWithError("store insert failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BareBatchInsert(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open(HRBSqliteOperation::databasePath().c_str(), &db);
  exec(db, "pragma journal_mode=WAL");
  exec(db, "pragma synchronous=NORMAL");
  exec(db,
       "create table if not exists BareCmdList(cmdType,customCmd,customName,cmdWord,keyId,content,keyword,"
       "keywordType,keywordTypeDesc)");
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "insert into BareCmdList(cmdType,customCmd,customName,cmdWord,keyId,content,keyword,"
                     "keywordType,keywordTypeDesc) values(?,?,?,?,?,?,?,?,?)",
                     -1, &stmt, nullptr);
  auto rows = makeRows();
  for (auto _ : state) {
    state.PauseTiming();
    exec(db, "delete from BareCmdList");
    state.ResumeTiming();
    exec(db, "begin");
    for (const auto& m : rows) {
      const std::optional<std::string>* fields[] = {&m.cmdType, &m.customCmd, &m.customName,
                                                    &m.cmdWord, &m.keyId,     &m.content,
                                                    &m.keyword, &m.keywordType, &m.keywordTypeDesc};
      for (int i = 0; i < 9; ++i)
        sqlite3_bind_text(stmt, i + 1, (*fields[i])->data(), int((*fields[i])->size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_DONE) state.SkipWithError("bare insert failed");
      sqlite3_reset(stmt);
    }
    exec(db, "commit");
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// One row in its own commit, on the caller's thread: what a keyword saved from the
// settings page costs.
void BM_StoreSingleInsert(benchmark::State& state) {
  auto& store = HRBSqliteOperation::shareOperation();
  store.createTableWithtableName<SearchCmdModel>(kTable);
  const auto rows = makeRows();
  size_t i = 0;
  for (auto _ : state) {
    bool ok = false;
    store.insertDataBaseWithtableName(kTable, rows[i++ % rows.size()],
                                      [&](bool success, const std::optional<std::string>&) { ok = success; });
    if (!ok) state.SkipWithError("store insert failed");
  }
}

BENCHMARK(BM_StoreBatchInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreSingleInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareBatchInsert)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/orvane-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("ORVANE_HOME", home, 1);
  platform::AppPaths::ensureDirectory(platform::AppPaths::documents());
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto store = reporter.times.find("BM_StoreBatchInsert");
  auto bare = reporter.times.find("BM_BareBatchInsert");
  if (store != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
    std::printf("store / bare prepared inserts: %.2f (goal: at most 1.10)\n", store->second / bare->second);
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}

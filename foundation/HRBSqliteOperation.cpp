#include "foundation/HRBSqliteOperation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"

namespace {

// Cached statements beyond this many are all dropped and prepared anew.
constexpr size_t kStatementCacheLimit = 128;

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string invalidName(const std::string& name) { return "invalid table or column name: \"" + name + "\""; }

// What makes an open database unreadable: SQLite's quick check of every page.
std::optional<std::string> unreadableProblem(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "pragma quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
    std::string why = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return why;
  }
  std::optional<std::string> problem;
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (!text || std::string_view(text) != "ok") problem = text ? text : "damaged";
  } else if (rc != SQLITE_DONE) {
    problem = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return problem;
}

}  // namespace

HRBSqliteOperation& HRBSqliteOperation::shareOperation() {
  // A function-local static is initialised under the runtime's lock.
  static HRBSqliteOperation* shared = new HRBSqliteOperation();
  return *shared;
}

HRBSqliteOperation::HRBSqliteOperation() : anchor_(std::make_shared<Anchor>()) { anchor_->store = this; }

HRBSqliteOperation::~HRBSqliteOperation() {
  {
    std::lock_guard<std::mutex> anchor(anchor_->mutex);
    anchor_->store = nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  closeLocked();
}

std::filesystem::path HRBSqliteOperation::databasePath() {
  return platform::AppPaths::documents() / "HRBSqliteDataBase.sqlite";
}

bool HRBSqliteOperation::isIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

sqlite3* HRBSqliteOperation::dataBase() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  openLocked();
  if (!waitingTables_.empty()) makeWaitingTablesLocked();
  return db_;
}

void HRBSqliteOperation::createTableInBackground(const std::string& tableName, std::vector<std::string> columns,
                                                 std::function<void(bool)> completed) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    waitingTables_.push_back({tableName, std::move(columns), std::move(completed)});
  }
  inBackground([](HRBSqliteOperation& store) { store.dataBase(); });
}

void HRBSqliteOperation::inBackground(std::function<void(HRBSqliteOperation&)> work) {
  {
    std::lock_guard<std::mutex> queue(anchor_->queueMutex);
    anchor_->queue.push_back(std::move(work));
    if (anchor_->draining) return;
    anchor_->draining = true;
  }
  platform::GlobalQueue::post([anchor = anchor_] {
    for (;;) {
      std::function<void(HRBSqliteOperation&)> next;
      {
        std::lock_guard<std::mutex> queue(anchor->queueMutex);
        if (anchor->queue.empty()) {
          anchor->draining = false;
          return;
        }
        next = std::move(anchor->queue.front());
        anchor->queue.pop_front();
      }
      std::lock_guard<std::mutex> alive(anchor->mutex);
      if (anchor->store) next(*anchor->store);
    }
  });
}

void HRBSqliteOperation::makeWaitingTablesLocked() {
  auto waiting = std::move(waitingTables_);
  waitingTables_.clear();
  for (auto& table : waiting) {
    const bool made = createTable(table.name, table.columns);
    if (table.completed) table.completed(made);
  }
}

sqlite3* HRBSqliteOperation::openLocked() {
  if (db_) return db_;
  auto path = databasePath();
  if (!loggedPath_) {
    WL_LOG("KDataBasePath == %s", path.c_str());
    loggedPath_ = true;
  }
  if (!platform::AppPaths::ensureDirectory(path.parent_path())) {
    lastError_ = "unable to open database file";
    WL_LOG("Cannot create the folder of the database %s", path.c_str());
    return nullptr;
  }
  // Made 0600 before SQLite opens it; its journals take the database's mode.
  if (int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    lastError_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    WL_LOG("Cannot open the database %s: %s", path.c_str(), lastError_.c_str());
    sqlite3_close(db);
    return nullptr;
  }
  // A file that is no database (random bytes, a truncated copy, a link to a text
  // file) opens without complaint; every statement would then fail quietly.
  if (auto problem = unreadableProblem(db)) {
    lastError_ = *problem;
    if (unreadable_ != *problem)
      WL_LOG("The database %s cannot be read (%s); it is left as it is", path.c_str(), problem->c_str());
    unreadable_ = *problem;
    sqlite3_close(db);
    return nullptr;
  }
  unreadable_.clear();
  // The write-ahead log with normal syncing: a commit costs no disk flush and stays
  // durable across a crash of the program (a power loss may take the last commits).
  for (const char* pragma : {"pragma journal_mode=WAL", "pragma synchronous=NORMAL"}) {
    char* message = nullptr;
    if (sqlite3_exec(db, pragma, nullptr, nullptr, &message) != SQLITE_OK)
      WL_LOG("Database %s: %s failed: %s", path.c_str(), pragma, message ? message : "unknown error");
    sqlite3_free(message);
  }
  db_ = db;
  return db_;
}

std::optional<std::string> HRBSqliteOperation::unreadableReason() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  dataBase();
  if (unreadable_.empty()) return std::nullopt;
  return unreadable_;
}

void HRBSqliteOperation::dropCachedStatementsLocked() {
  insertStatements_.clear();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

void HRBSqliteOperation::closeLocked() {
  kept_.clear();
  keptChanges_ = keptDataVersion_ = -1;
  dropCachedStatementsLocked();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

void HRBSqliteOperation::resetForTesting() {
  auto& store = shareOperation();
  std::lock_guard<std::recursive_mutex> lock(store.mutex_);
  store.closeLocked();
  store.waitingTables_.clear();
  store.loggedPath_ = false;
  store.lastError_.clear();
  store.unreadable_.clear();
  std::error_code ec;
  std::filesystem::remove(databasePath(), ec);
  for (const char* side : {"-journal", "-wal", "-shm"}) std::filesystem::remove(databasePath().string() + side, ec);
}

std::string HRBSqliteOperation::lastErrorMessage() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return lastError_;
}

HRBSqliteOperation::Result HRBSqliteOperation::failure(std::string message) {
  lastError_ = message;
  return {false, std::move(message)};
}

HRBSqliteOperation::Result HRBSqliteOperation::failureFromDatabase() {
  return failure(db_ ? sqlite3_errmsg(db_) : lastError_);
}

sqlite3_stmt* HRBSqliteOperation::statement(const std::string& sql, std::string* error) {
  if (!dataBase()) {
    *error = lastError_;
    return nullptr;
  }
  if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, &tail) != SQLITE_OK || !stmt) {
    *error = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  for (; tail && *tail; ++tail) {
    if (*tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r') {
      sqlite3_finalize(stmt);
      *error = "only one statement is allowed";
      return nullptr;
    }
  }
  if (statements_.size() >= kStatementCacheLimit) dropCachedStatementsLocked();
  statements_.emplace(sql, stmt);
  return stmt;
}

HRBSqliteOperation::Result HRBSqliteOperation::run(const std::string& sql,
                                                   const std::vector<const std::string*>& bindings,
                                                   std::vector<int64_t>* returned) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string error;
  sqlite3_stmt* stmt = statement(sql, &error);
  if (!stmt) return failure(error);
  for (size_t i = 0; i < bindings.size(); ++i) {
    int rc = bindings[i] ? sqlite3_bind_text(stmt, int(i + 1), bindings[i]->data(), int(bindings[i]->size()),
                                             SQLITE_STATIC)
                         : sqlite3_bind_null(stmt, int(i + 1));
    if (rc != SQLITE_OK) {
      Result r = failureFromDatabase();
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
      return r;
    }
  }
  // Rows changed past this store leave the kept rows behind.
  if (!kept_.empty() && sqlite3_total_changes64(db_) != keptChanges_) kept_.clear();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
    if (returned) returned->push_back(sqlite3_column_int64(stmt, 0));
  Result r = rc == SQLITE_DONE ? Result{true, std::nullopt} : failureFromDatabase();
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  keptChanges_ = sqlite3_total_changes64(db_);
  return r;
}

HRBSqliteOperation::Result HRBSqliteOperation::runTouching(const std::string& tableName, const std::string& sql,
                                                          const std::vector<const std::string*>& bindings,
                                                          Touch touch) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!keeps(tableName)) return run(sql, bindings);
  const bool byRow = touch == Touch::returnedRows || touch == Touch::removedRows;
  std::vector<int64_t> rowids;
  Result r = byRow ? run(sql + " returning rowid", bindings, &rowids) : run(sql, bindings);
  keepAfterWrite(tableName, r.first, touch, rowids);
  return r;
}

void HRBSqliteOperation::keepAfterWrite(const std::string& tableName, bool succeeded, Touch touch,
                                        const std::vector<int64_t>& rowids) {
  auto it = kept_.find(tableName);
  if (it == kept_.end()) return;
  Kept& rows = *it->second;
  bool kept = succeeded;
  switch (touch) {
    case Touch::inserted:
      kept = kept && rows.reload(*this, tableName, sqlite3_last_insert_rowid(db_));
      break;
    case Touch::returnedRows:
      for (size_t i = 0; kept && i < rowids.size(); ++i) kept = rows.reload(*this, tableName, rowids[i]);
      break;
    case Touch::removedRows:
      for (int64_t rowid : rowids) rows.erase(rowid);
      break;
    case Touch::emptied:
      rows.clear();
      break;
    case Touch::reshaped:
      kept = false;
      break;
  }
  // Read whole at the next search.
  if (!kept) kept_.erase(tableName);
}

void HRBSqliteOperation::dropKeptIfChangedElsewhere() {
  // data_version moves with commits of other connections only; the changed-row count
  // with statements of this connection, the store's own writes having taken it in.
  int64_t version = -1;
  forEachRow("pragma data_version", {}, [&](sqlite3_stmt* stmt, int) { version = sqlite3_column_int64(stmt, 0); });
  const int64_t changes = sqlite3_total_changes64(db_);
  if (version < 0 || version != keptDataVersion_ || changes != keptChanges_) kept_.clear();
  keptDataVersion_ = version;
  keptChanges_ = changes;
}

bool HRBSqliteOperation::createTable(const std::string& tableName, const std::vector<std::string>& columns) {
  if (!isIdentifier(tableName)) return failure(invalidName(tableName)).first;
  for (const auto& c : columns)
    if (!isIdentifier(c)) return failure(invalidName(c)).first;
  return run("create table if not exists " + tableName + "(" + joined(columns, ",") + ")", {}).first;
}

bool HRBSqliteOperation::delectTableWithtableName(const std::string& tableName) {
  if (!isIdentifier(tableName)) return failure(invalidName(tableName)).first;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  dropCachedStatementsLocked();
  const bool dropped = run("drop table " + tableName, {}).first;
  keepAfterWrite(tableName, dropped, Touch::reshaped);
  return dropped;
}

bool HRBSqliteOperation::cleanTableWithtableName(const std::string& tableName) {
  if (!isIdentifier(tableName)) return failure(invalidName(tableName)).first;
  return runTouching(tableName, "delete from " + tableName, {}, Touch::emptied).first;
}

void HRBSqliteOperation::delectAllDataBaseWithtableName(const std::string& tableName, HRBCompletion completed) {
  Result r = isIdentifier(tableName) ? runTouching(tableName, "delete from " + tableName, {}, Touch::emptied)
                                     : failure(invalidName(tableName));
  if (completed) completed(r.first, r.second);
}

HRBSqliteOperation::Result HRBSqliteOperation::insertRow(const std::string& tableName, const HRBValues& values) {
  if (!isIdentifier(tableName)) return failure(invalidName(tableName));
  std::string sql = "insert into " + tableName + "(";
  std::string marks;
  std::vector<const std::string*> bindings;
  bindings.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    if (!isIdentifier(values[i].first)) return failure(invalidName(values[i].first));
    if (i) {
      sql += ',';
      marks += ',';
    }
    sql += values[i].first;
    marks += '?';
    bindings.push_back(&values[i].second);
  }
  sql += ") values(" + marks + ")";
  return run(sql, bindings);
}

HRBSqliteOperation::Result HRBSqliteOperation::insertBindings(const std::string& tableName, const void* schema,
                                                              uint64_t mask, const Binding* values, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  if (auto it = insertStatements_.find(InsertKeyView{tableName, schema, mask}); it != insertStatements_.end()) {
    stmt = it->second;
  } else {
    if (!isIdentifier(tableName)) return failure(invalidName(tableName));
    std::string sql = "insert into " + tableName + "(";
    std::string marks;
    for (size_t i = 0; i < count; ++i) {
      if (!isIdentifier(values[i].name)) return failure(invalidName(values[i].name));
      if (i) {
        sql += ',';
        marks += ',';
      }
      sql += values[i].name;
      marks += '?';
    }
    sql += ") values(" + marks + ")";
    std::string error;
    stmt = statement(sql, &error);
    if (!stmt) return failure(error);
    insertStatements_.emplace(InsertKey{tableName, schema, mask}, stmt);
  }
  for (size_t i = 0; i < count; ++i) {
    if (sqlite3_bind_text(stmt, int(i + 1), values[i].data, values[i].size, SQLITE_STATIC) != SQLITE_OK) {
      Result r = failureFromDatabase();
      sqlite3_reset(stmt);
      return r;
    }
  }
  if (!kept_.empty() && sqlite3_total_changes64(db_) != keptChanges_) kept_.clear();
  int rc = sqlite3_step(stmt);
  Result r = rc == SQLITE_DONE ? Result{true, std::nullopt} : failureFromDatabase();
  sqlite3_reset(stmt);
  keptChanges_ = sqlite3_total_changes64(db_);
  return r;
}

HRBSqliteOperation::Result HRBSqliteOperation::updateRow(const std::string& tableName, const std::string& keyColumn,
                                                         const HRBValues& values,
                                                         const std::optional<std::string>& keyValue) {
  if (!isIdentifier(tableName)) return failure(invalidName(tableName));
  if (!isIdentifier(keyColumn)) return failure(invalidName(keyColumn));
  std::string sql = "update " + tableName + " set ";
  std::vector<const std::string*> bindings;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!isIdentifier(values[i].first)) return failure(invalidName(values[i].first));
    if (i) sql += ',';
    sql += values[i].first + "=?";
    bindings.push_back(&values[i].second);
  }
  sql += " where " + keyColumn + "=?";
  bindings.push_back(keyValue ? &*keyValue : nullptr);
  return runTouching(tableName, sql, bindings, Touch::returnedRows);
}

void HRBSqliteOperation::delectDataBaseWithtableName(const std::string& tableName, const std::string& fieldName,
                                                     const std::string& fieldNameValue, HRBCompletion completed) {
  Result r = !isIdentifier(tableName)   ? failure(invalidName(tableName))
             : !isIdentifier(fieldName) ? failure(invalidName(fieldName))
                                        : runTouching(tableName, "delete from " + tableName + " where " + fieldName + "=?",
                                                      {&fieldNameValue}, Touch::removedRows);
  if (completed) completed(r.first, r.second);
}

namespace {

// The byParameter condition: one "column=?" per entry; NULL (no row) for an unknown
// selectType. Empty when a column name is not an identifier.
std::optional<std::string> parameterCondition(const HRBParameters& byParameter, int selectType,
                                              std::vector<const std::string*>& bindings, std::string& badName) {
  if (selectType != 0 && selectType != 1) return std::string("NULL");
  std::string condition;
  for (const auto& [column, value] : byParameter) {
    if (!HRBSqliteOperation::isIdentifier(column)) {
      badName = column;
      return std::nullopt;
    }
    if (!condition.empty()) condition += selectType == 0 ? " and " : " or ";
    condition += column + "=?";
    bindings.push_back(&value);
  }
  return condition;
}

}  // namespace

void HRBSqliteOperation::delectDataBaseWithtableName(const std::string& tableName, const HRBParameters& byParameter,
                                                     int selectType, HRBCompletion completed) {
  Result r;
  std::vector<const std::string*> bindings;
  std::string badName;
  if (!isIdentifier(tableName)) {
    r = failure(invalidName(tableName));
  } else if (auto condition = parameterCondition(byParameter, selectType, bindings, badName)) {
    r = runTouching(tableName, "delete from " + tableName + " where " + *condition, bindings, Touch::removedRows);
  } else {
    r = failure(invalidName(badName));
  }
  if (completed) completed(r.first, r.second);
}

void HRBSqliteOperation::delectDataBaseWithtableName(const std::string& tableName, const std::string& sqlStr,
                                                     HRBCompletion completed) {
  Result r = isIdentifier(tableName)
                 ? runTouching(tableName, "delete from " + tableName + " where " + sqlStr, {}, Touch::removedRows)
                 : failure(invalidName(tableName));
  if (completed) completed(r.first, r.second);
}

std::string HRBSqliteOperation::selectStatement(const std::string& tableName, const std::string& condition) {
  if (!isIdentifier(tableName)) return {};
  return "select * from " + tableName + (condition.empty() ? "" : " where " + condition);
}

bool HRBSqliteOperation::forEachRow(const std::string& sql, const std::vector<const std::string*>& bindings,
                                    const std::function<void(sqlite3_stmt*, int)>& row) {
  if (sql.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string error;
  sqlite3_stmt* stmt = statement(sql, &error);
  if (!stmt) {
    lastError_ = error;
    return false;
  }
  bool bound = true;
  for (size_t i = 0; i < bindings.size() && bound; ++i)
    bound = sqlite3_bind_text(stmt, int(i + 1), bindings[i]->data(), int(bindings[i]->size()), SQLITE_STATIC) ==
            SQLITE_OK;
  int rc = SQLITE_ERROR;
  if (bound) {
    int columns = sqlite3_column_count(stmt);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(stmt, columns);
  }
  if (rc != SQLITE_DONE) lastError_ = sqlite3_errmsg(db_);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc == SQLITE_DONE;
}

std::vector<HRBRow> HRBSqliteOperation::selectRows(const std::string& sql,
                                                   const std::vector<const std::string*>& bindings) {
  std::vector<HRBRow> rows;
  forEachRow(sql, bindings, [&](sqlite3_stmt* stmt, int columns) {
    HRBRow row;
    for (int i = 0; i < columns; ++i) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      if (text) row.emplace(sqlite3_column_name(stmt, i), std::string(text, size_t(sqlite3_column_bytes(stmt, i))));
    }
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<HRBRow> HRBSqliteOperation::selectAllDataBaseWithtableName(const std::string& tableName) {
  return selectRows(selectStatement(tableName, ""), {});
}

std::vector<HRBRow> HRBSqliteOperation::selectAllDataBaseWithtableName(const std::string& tableName,
                                                                      const HRBParameters& byParameter,
                                                                      int selectType) {
  std::vector<const std::string*> bindings;
  std::string badName;
  auto condition = parameterCondition(byParameter, selectType, bindings, badName);
  // An empty dictionary gives no condition, which the database refuses: no rows.
  if (!condition || condition->empty()) return {};
  return selectRows(selectStatement(tableName, *condition), bindings);
}

std::vector<HRBRow> HRBSqliteOperation::selectAllDataBaseWithtableName(const std::string& tableName,
                                                                      const std::string& sqlStr) {
  return selectRows(selectStatement(tableName, sqlStr), {});
}

void HRBSqliteOperation::addNewPropertyWithtableName(const std::string& tableName, const std::string& propertyName,
                                                     HRBCompletion completed) {
  Result r = !isIdentifier(tableName)      ? failure(invalidName(tableName))
             : !isIdentifier(propertyName) ? failure(invalidName(propertyName))
                                           : runTouching(tableName, "alter table " + tableName + " add " + propertyName + " integer", {}, Touch::reshaped);
  if (completed) completed(r.first, r.second);
}

HRBSqliteOperation::BatchScope::BatchScope(HRBSqliteOperation& store)
    : store_(store), lock_(store.mutex_, std::defer_lock) {
  store_.dsema.acquire();
  lock_.lock();
  if (sqlite3* db = store_.dataBase()) open_ = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
}

HRBSqliteOperation::BatchScope::~BatchScope() {
  // Rows rolled back are no longer the kept ones: read whole at the next search.
  if (open_) {
    sqlite3_exec(store_.db_, "rollback", nullptr, nullptr, nullptr);
    store_.kept_.clear();
  }
  lock_.unlock();
  store_.dsema.release();
}

bool HRBSqliteOperation::BatchScope::commit() {
  if (!open_) return true;
  open_ = false;
  if (sqlite3_exec(store_.db_, "commit", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  store_.lastError_ = sqlite3_errmsg(store_.db_);
  sqlite3_exec(store_.db_, "rollback", nullptr, nullptr, nullptr);
  store_.kept_.clear();
  return false;
}

bool HRBSqliteOperation::BatchScope::restartIfRolledBack() {
  if (!open_ || !sqlite3_get_autocommit(store_.db_)) return false;
  store_.kept_.clear();
  open_ = sqlite3_exec(store_.db_, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
  return true;
}

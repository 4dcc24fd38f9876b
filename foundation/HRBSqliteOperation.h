// Model-to-table store over one SQLite file, Documents/HRBSqliteDataBase.sqlite.
// Columns are a model's declared property names, untyped; values are written as
// bound text parameters and read back as text. Table and column names must be
// plain identifiers (letters, digits, "_", not starting with a digit): any other
// name fails the operation without reaching the database.
//
// All operations are synchronous: a completion runs before the call returns, on the
// caller's thread. Prepared statements are cached per statement text. A batch runs
// in one transaction under the semaphore and calls its completion exactly once,
// after the semaphore is released (so a completion may start another batch).
//
// A table that is searched in memory (selectFirstWithtableName with a test) has its
// rows kept, in rowid order; this store's own writes keep them (each reads again only
// the rows it touched) and a change made past them has them read whole again.
#pragma once

#include <atomic>
#include <cstring>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/HRBSqliteTool.h"

// Column name to text; a NULL column is absent.
using HRBRow = std::map<std::string, std::string>;
// Column name to value for the byParameter conditions, in key order.
using HRBParameters = std::map<std::string, std::string>;
// (success, the database's last error message on failure only)
using HRBCompletion = std::function<void(bool success, const std::optional<std::string>& message)>;

// (the models that failed, in list order)
template <class M>
using HRBBatchCompletion = std::function<void(const std::vector<M>& failed)>;
// (the models that failed, the database's last error message when any failed)
template <class M>
using HRBBatchUpdateCompletion =
    std::function<void(const std::vector<M>& failed, const std::optional<std::string>& message)>;

class HRBSqliteOperation {
 public:
  static HRBSqliteOperation& shareOperation();

  // A store of its own on the same file; the system only uses the shared one.
  HRBSqliteOperation();
  ~HRBSqliteOperation();
  HRBSqliteOperation(const HRBSqliteOperation&) = delete;
  HRBSqliteOperation& operator=(const HRBSqliteOperation&) = delete;

  static std::filesystem::path databasePath();

  // The connection, opened on first use (Documents is created first), with the tables
  // still waiting to be made in the background made first. A failed open is logged
  // and tried again on the next use; null meanwhile. A file that is no readable
  // database is left unchanged and counts as a failed open (logged once).
  sqlite3* dataBase();
  // Why the database file cannot be read (not a database, damaged); absent when it can.
  std::optional<std::string> unreadableReason();

  template <class M>
  bool createTableWithtableName(const std::string& tableName, const M& fieldNameModel = M{}) {
    return createTable(tableName, HRBSqliteTool::allPropertyNamesFieldNameModel(fieldNameModel));
  }
  // As createTableWithtableName, made on the global queue so that the caller does not
  // wait for the disk flushes of a new database (its switch to the write-ahead log,
  // its first commit). Every other use of the store first makes the tables still
  // waiting, so none finds a table missing that was asked for. `completed` receives
  // the success flag on the thread that made the table, under the store's lock.
  template <class M>
  void createTableInBackgroundWithtableName(const std::string& tableName, std::function<void(bool)> completed = {},
                                            const M& fieldNameModel = M{}) {
    createTableInBackground(tableName, HRBSqliteTool::allPropertyNamesFieldNameModel(fieldNameModel),
                            std::move(completed));
  }
  bool delectTableWithtableName(const std::string& tableName);
  bool cleanTableWithtableName(const std::string& tableName);
  void delectAllDataBaseWithtableName(const std::string& tableName, HRBCompletion completed);

  template <class M>
  void insertDataBaseWithtableName(const std::string& tableName, const M& model, HRBCompletion completed) {
    auto r = insertModel(tableName, model);
    if (completed) completed(r.first, r.second);
  }

  // Every model is tried; the completion receives the models that failed, in list
  // order (empty when all were stored). An empty list completes with an empty list.
  template <class M>
  void insertsDataBaseWithtableName(const std::string& tableName, const std::vector<M>& modelArr,
                                    HRBBatchCompletion<std::type_identity_t<M>> completed) {
    std::vector<M> failed;
    {
      BatchScope batch(*this);
      std::vector<char> ok(modelArr.size(), 0);
      for (size_t i = 0; i < modelArr.size(); ++i) {
        ok[i] = insertModel(tableName, modelArr[i]).first;
        if (!ok[i] && batch.restartIfRolledBack()) std::fill(ok.begin(), ok.begin() + i, 0);
      }
      if (!batch.commit()) ok.assign(modelArr.size(), 0);
      for (size_t i = 0; i < modelArr.size(); ++i)
        if (!ok[i]) failed.push_back(modelArr[i]);
    }
    if (completed) completed(failed);
  }

  template <class M>
  void updataTableWithtableName(const std::string& tableName, const std::string& fieldName, const M& model,
                                HRBCompletion completed) {
    auto r = updateRow(tableName, fieldName, HRBSqliteTool::propertiesApsFieldNameModel(model),
                       HRBSqliteTool::valueForKey(model, fieldName));
    if (completed) completed(r.first, r.second);
  }

  // As the batch insert; the message is the database's last error message when a
  // model failed, absent otherwise.
  template <class M>
  void updataTableWithtableName(
      const std::string& tableName, const std::string& fieldName, const std::vector<M>& modelArr,
      HRBBatchUpdateCompletion<std::type_identity_t<M>> completed) {
    std::vector<M> failed;
    std::optional<std::string> message;
    {
      BatchScope batch(*this);
      std::vector<char> ok(modelArr.size(), 0);
      for (size_t i = 0; i < modelArr.size(); ++i) {
        auto r = updateRow(tableName, fieldName, HRBSqliteTool::propertiesApsFieldNameModel(modelArr[i]),
                           HRBSqliteTool::valueForKey(modelArr[i], fieldName));
        ok[i] = r.first;
        if (!r.first) {
          message = r.second;
          if (batch.restartIfRolledBack()) std::fill(ok.begin(), ok.begin() + i, 0);
        }
      }
      if (!batch.commit()) {
        ok.assign(modelArr.size(), 0);
        message = lastErrorMessage();
      }
      for (size_t i = 0; i < modelArr.size(); ++i)
        if (!ok[i]) failed.push_back(modelArr[i]);
    }
    if (completed) completed(failed, failed.empty() ? std::nullopt : message);
  }

  void delectDataBaseWithtableName(const std::string& tableName, const std::string& fieldName,
                                   const std::string& fieldNameValue, HRBCompletion completed);
  // selectType 0 joins the comparisons by " and ", 1 by " or "; any other matches no row.
  void delectDataBaseWithtableName(const std::string& tableName, const HRBParameters& byParameter,
                                   int selectType, HRBCompletion completed);
  // sqlStr is a condition written by the calling code, placed into the statement as
  // it stands: never build it from outside input. One statement only.
  void delectDataBaseWithtableName(const std::string& tableName, const std::string& sqlStr,
                                   HRBCompletion completed);

  std::vector<HRBRow> selectAllDataBaseWithtableName(const std::string& tableName);
  template <class M>
  std::vector<M> selectAllDataBaseWithtableName(const std::string& tableName) {
    return selectModels<M>(selectStatement(tableName, ""), {});
  }
  // Reads the table's rows into memory on the global queue (after any table still
  // waiting to be made), so that the first search does not read them on its caller's thread.
  template <class M>
  void keepRowsInBackgroundWithtableName(const std::string& tableName) {
    inBackground([tableName](HRBSqliteOperation& store) {
      std::lock_guard<std::recursive_mutex> lock(store.mutex_);
      store.keptRows<M>(tableName);
    });
  }
  // The first row in table (rowid) order for which `test` holds, tested in memory on
  // the table's kept rows (read whole at the first search). Absent when none holds or
  // the table cannot be read. `test` runs under the store's lock: it must not use the
  // store.
  template <class M>
  std::optional<M> selectFirstWithtableName(const std::string& tableName,
                                            const std::function<bool(const M&)>& test) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto* kept = keptRows<M>(tableName);
    if (!kept) return std::nullopt;
    for (const auto& model : kept->models)
      if (test(model)) return model;
    return std::nullopt;
  }
  std::vector<HRBRow> selectAllDataBaseWithtableName(const std::string& tableName,
                                                     const HRBParameters& byParameter, int selectType);
  // See the sqlStr delete; an empty condition selects every row.
  std::vector<HRBRow> selectAllDataBaseWithtableName(const std::string& tableName, const std::string& sqlStr);

  void addNewPropertyWithtableName(const std::string& tableName, const std::string& propertyName,
                                   HRBCompletion completed);

  static bool isIdentifier(const std::string& name);

  // Closes the shared store's connection and removes the database file.
  static void resetForTesting();

 private:
  using Result = std::pair<bool, std::optional<std::string>>;

  template <class M>
  std::vector<M> selectModels(const std::string& sql, const std::vector<const std::string*>& bindings) {
    std::vector<M> models;
    forEachModel<M>(sql, bindings, false, [&](int64_t, M&& model) { models.push_back(std::move(model)); });
    return models;
  }

  // Each row of the statement as a model; with `leadingRowid`, column 0 is the rowid,
  // given apart. False when the statement could not be prepared or stepped to its end.
  template <class M>
  bool forEachModel(const std::string& sql, const std::vector<const std::string*>& bindings, bool leadingRowid,
                    const std::function<void(int64_t rowid, M&& model)>& each) {
    // Each column's property, found once by name; columns the model does not declare
    // are skipped.
    std::vector<const HRBProperty<M>*> byColumn;
    const int first = leadingRowid ? 1 : 0;
    return forEachRow(sql, bindings, [&](sqlite3_stmt* stmt, int columns) {
      if (byColumn.empty()) {
        byColumn.assign(size_t(columns), nullptr);
        for (int i = first; i < columns; ++i)
          for (const auto& p : M::hrbProperties())
            if (std::strcmp(p.name, sqlite3_column_name(stmt, i)) == 0) byColumn[size_t(i)] = &p;
      }
      M model{};
      for (int i = first; i < columns; ++i) {
        const HRBProperty<M>* p = byColumn[size_t(i)];
        if (!p) continue;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        if (auto member = std::get_if<std::optional<std::string> M::*>(&p->member)) {
          if (text) model.*(*member) = std::string(text, size_t(sqlite3_column_bytes(stmt, i)));
          else model.*(*member) = std::nullopt;
        } else {
          model.*std::get<int64_t M::*>(p->member) = text ? HRBSqliteTool::integerValue(text) : 0;
        }
      }
      each(leadingRowid ? sqlite3_column_int64(stmt, 0) : 0, std::move(model));
    });
  }

  // The kept rows of one table, by ascending rowid; the models are of one kind.
  struct Kept {
    explicit Kept(const void* s) : schema(s) {}
    virtual ~Kept() = default;
    // Reads the row again: replaced, added at its place, or removed when it is gone.
    virtual bool reload(HRBSqliteOperation& store, const std::string& table, int64_t rowid) = 0;
    virtual void erase(int64_t rowid) = 0;
    virtual void clear() = 0;
    const void* schema;  // the kind's property table
    std::vector<int64_t> rowids;
  };
  template <class M>
  struct KeptOf : Kept {
    KeptOf() : Kept(&M::hrbProperties()) {}
    bool reload(HRBSqliteOperation& store, const std::string& table, int64_t rowid) override {
      const std::string id = std::to_string(rowid);
      std::optional<M> row;
      if (!store.forEachModel<M>("select rowid,* from " + table + " where rowid=?", {&id}, true,
                                 [&](int64_t, M&& model) { row = std::move(model); }))
        return false;
      const auto at = std::lower_bound(rowids.begin(), rowids.end(), rowid);
      const auto index = at - rowids.begin();
      const bool present = at != rowids.end() && *at == rowid;
      if (row && present) {
        models[size_t(index)] = std::move(*row);
      } else if (row) {
        rowids.insert(at, rowid);
        models.insert(models.begin() + index, std::move(*row));
      } else if (present) {
        rowids.erase(at);
        models.erase(models.begin() + index);
      }
      return true;
    }
    void erase(int64_t rowid) override {
      const auto at = std::lower_bound(rowids.begin(), rowids.end(), rowid);
      if (at == rowids.end() || *at != rowid) return;
      models.erase(models.begin() + (at - rowids.begin()));
      rowids.erase(at);
    }
    void clear() override {
      rowids.clear();
      models.clear();
    }
    std::vector<M> models;
  };

  // The table's kept rows as models of M, read whole when there are none of that kind
  // or a change was made past them; null when the table cannot be read.
  template <class M>
  KeptOf<M>* keptRows(const std::string& tableName) {
    if (!isIdentifier(tableName) || !dataBase()) return nullptr;
    dropKeptIfChangedElsewhere();
    auto& slot = kept_[tableName];
    if (slot && slot->schema == &M::hrbProperties()) return static_cast<KeptOf<M>*>(slot.get());
    auto rows = std::make_unique<KeptOf<M>>();
    const bool read = forEachModel<M>("select rowid,* from " + tableName + " order by rowid", {}, true,
                                      [&](int64_t rowid, M&& model) {
                                        rows->rowids.push_back(rowid);
                                        rows->models.push_back(std::move(model));
                                      });
    if (!read) {
      kept_.erase(tableName);
      return nullptr;
    }
    slot = std::move(rows);
    return static_cast<KeptOf<M>*>(slot.get());
  }
  // What a write did to a table's rows, for its kept rows.
  enum class Touch { inserted, returnedRows, removedRows, emptied, reshaped };
  void keepAfterWrite(const std::string& tableName, bool succeeded, Touch touch,
                      const std::vector<int64_t>& rowids = {});
  void dropKeptIfChangedElsewhere();
  bool keeps(const std::string& tableName) const { return kept_.count(tableName) != 0; }

  // Holds the semaphore and a transaction for one batch; rolls back unless committed.
  class BatchScope {
   public:
    explicit BatchScope(HRBSqliteOperation& store);
    ~BatchScope();
    bool commit();
    // After a failed statement: true when the database rolled the whole transaction
    // back (the rows before it are gone); a new transaction is begun for the rest.
    bool restartIfRolledBack();

   private:
    HRBSqliteOperation& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool open_ = false;
  };

  // One value of an insert: column name and text (not copied).
  struct Binding {
    const char* name;
    const char* data;
    int size;
  };
  // Inserts are cached by table, model kind and the set of columns that have values.
  struct InsertKey {
    std::string table;
    const void* schema;
    uint64_t mask;
  };
  struct InsertKeyView {
    std::string_view table;
    const void* schema;
    uint64_t mask;
  };
  struct InsertKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      // Both names as views: a tuple of a string and one of a view do not compare everywhere.
      std::string_view ta = a.table, tb = b.table;
      return std::tie(a.schema, a.mask, ta) < std::tie(b.schema, b.mask, tb);
    }
  };

  template <class M>
  Result insertModel(const std::string& tableName, const M& model) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Result r = insertModelLocked(tableName, model);
    keepAfterWrite(tableName, r.first, Touch::inserted);
    return r;
  }
  template <class M>
  Result insertModelLocked(const std::string& tableName, const M& model) {
    const auto& props = M::hrbProperties();
    if (props.size() > 64) return insertRow(tableName, HRBSqliteTool::propertiesApsFieldNameModel(model));
    Binding values[64];
    char numbers[64][24];
    size_t n = 0;
    uint64_t mask = 0;
    for (size_t i = 0; i < props.size(); ++i) {
      const auto& p = props[i];
      if (auto text = std::get_if<std::optional<std::string> M::*>(&p.member)) {
        const auto& v = model.*(*text);
        if (!v) continue;
        values[n++] = {p.name, v->data(), int(v->size())};
      } else {
        auto end = std::to_chars(numbers[i], numbers[i] + sizeof numbers[i], model.*std::get<int64_t M::*>(p.member)).ptr;
        values[n++] = {p.name, numbers[i], int(end - numbers[i])};
      }
      mask |= uint64_t(1) << i;
    }
    return insertBindings(tableName, &props, mask, values, n);
  }
  Result insertBindings(const std::string& tableName, const void* schema, uint64_t mask, const Binding* values,
                        size_t count);
  void dropCachedStatementsLocked();

  bool createTable(const std::string& tableName, const std::vector<std::string>& columns);
  Result insertRow(const std::string& tableName, const HRBValues& values);
  Result updateRow(const std::string& tableName, const std::string& keyColumn, const HRBValues& values,
                   const std::optional<std::string>& keyValue);
  // Runs one statement; the rows it gives (a "returning rowid") go into `returned`.
  Result run(const std::string& sql, const std::vector<const std::string*>& bindings,
             std::vector<int64_t>* returned = nullptr);
  // A write by condition: with the table's rows kept, the rowids it touched are
  // returned and the kept rows follow.
  Result runTouching(const std::string& tableName, const std::string& sql,
                     const std::vector<const std::string*>& bindings, Touch touch);
  void createTableInBackground(const std::string& tableName, std::vector<std::string> columns,
                               std::function<void(bool)> completed);
  void makeWaitingTablesLocked();
  // Runs `work` on the global queue while this store exists.
  void inBackground(std::function<void(HRBSqliteOperation&)> work);
  Result failure(std::string message);
  Result failureFromDatabase();
  std::string selectStatement(const std::string& tableName, const std::string& condition);
  // False when the statement could not be prepared or stepped to its end.
  bool forEachRow(const std::string& sql, const std::vector<const std::string*>& bindings,
                  const std::function<void(sqlite3_stmt*, int)>& row);
  std::vector<HRBRow> selectRows(const std::string& sql, const std::vector<const std::string*>& bindings);
  sqlite3_stmt* statement(const std::string& sql, std::string* error);
  std::string lastErrorMessage();
  sqlite3* openLocked();
  void closeLocked();

  std::recursive_mutex mutex_;  // guards all below but the anchor and the semaphore
  sqlite3* db_ = nullptr;
  bool loggedPath_ = false;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;       // owns the statements
  std::map<InsertKey, sqlite3_stmt*, InsertKeyLess> insertStatements_;  // points into statements_
  std::string lastError_;  // message of the last failed statement
  std::string unreadable_;  // why the file is no readable database; empty when it is
  std::map<std::string, std::unique_ptr<Kept>> kept_;  // by table
  int64_t keptChanges_ = -1;      // the connection's changed rows as the kept rows know them
  int64_t keptDataVersion_ = -1;  // the database's version by other connections, likewise
  struct WaitingTable {
    std::string name;
    std::vector<std::string> columns;
    std::function<void(bool)> completed;
  };
  std::vector<WaitingTable> waitingTables_;
  // The store's work for the global queue, run in order by one task at a time (so
  // the store holds at most one of the queue's threads), and only while it exists.
  struct Anchor {
    std::mutex mutex;  // held while work runs; guards store
    HRBSqliteOperation* store = nullptr;
    std::mutex queueMutex;  // guards queue and draining
    std::deque<std::function<void(HRBSqliteOperation&)>> queue;
    bool draining = false;
  };
  std::shared_ptr<Anchor> anchor_;
  std::binary_semaphore dsema{1};
};

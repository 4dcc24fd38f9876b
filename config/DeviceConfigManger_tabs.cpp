// The home window's tab list: the model's AI tabs from its description, or from
// the table "FMDBDeviceAiConfigKey" when the description lets the pages edit them.
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <set>

#include "config/CloudDeviceModel.h"
#include "config/DeviceConfigManger.h"
#include "config/WLUserInfoData.h"
#include "config/LanguageManger.h"
#include "foundation/HRBSqliteOperation.h"
#include "platform/log.h"
#include "platform/paths.h"

using platform::json;

namespace {

constexpr const char* kMergedAwayRemark = "TypingEnter,BufferInDialogMode";

std::string tabId(int64_t model, int index, const char* form = "%ldAI_%d") {
  char buffer[64];
  snprintf(buffer, sizeof buffer, form, static_cast<long>(model), index);
  return buffer;
}

std::string describe(const std::vector<DeviceConfigModel>& rows) {
  json list = json::array();
  for (const auto& row : rows) list.push_back(DeviceConfigManger::dictionaryFromTab(row));
  return list.dump();
}

HRBSqliteOperation& store() { return HRBSqliteOperation::shareOperation(); }

// The rows in one transaction (one sync instead of one per row); each failure logged.
void insertTabs(const std::vector<DeviceConfigModel>& rows, const char* failureFormat) {
  if (rows.empty()) return;
  store().insertsDataBaseWithtableName<DeviceConfigModel>(
      DeviceConfigManger::kTabTable, rows, [&](const std::vector<DeviceConfigModel>& failed) {
    if (!failed.empty()) WL_LOG(failureFormat, sqlite3_errmsg(store().dataBase()));
  });
}

}  // namespace

DeviceConfigModel DeviceConfigManger::tabFromDictionary(const json& dictionary) {
  DeviceConfigModel tab;
  if (!dictionary.is_object()) return tab;
  for (const auto& property : DeviceConfigModel::hrbProperties()) {
    auto it = dictionary.find(property.name);
    if (it == dictionary.end() || it->is_null()) continue;
    if (auto text = std::get_if<std::optional<std::string> DeviceConfigModel::*>(&property.member)) {
      tab.*(*text) = it->is_string() ? it->get<std::string>() : it->dump();
    } else {
      tab.*std::get<int64_t DeviceConfigModel::*>(property.member) = integerValue(*it);
    }
  }
  return tab;
}

json DeviceConfigManger::dictionaryFromTab(const DeviceConfigModel& tab) {
  json dictionary = json::object();
  for (const auto& property : DeviceConfigModel::hrbProperties()) {
    if (auto text = std::get_if<std::optional<std::string> DeviceConfigModel::*>(&property.member)) {
      if (const auto& value = tab.*(*text)) dictionary[property.name] = *value;
    } else {
      dictionary[property.name] = tab.*std::get<int64_t DeviceConfigModel::*>(property.member);
    }
  }
  return dictionary;
}

std::string DeviceConfigManger::getTabName(const std::string& code) const {
  std::string key = code;
  if (code.size() >= 3 && code.compare(code.size() - 3, 3, "_H5") == 0) {
    for (size_t at; (at = key.find("_H5")) != std::string::npos;) key.erase(at, 3);
  }
  const json& table = LanguageManger::sharedLanguageManger().appLanguages();
  auto it = table.is_object() ? table.find(key) : table.end();
  return table.is_object() && it != table.end() && it->is_string() ? it->get<std::string>() : code;
}

std::string DeviceConfigManger::getChinaTabName(const std::string& code) const {
  std::string key = code;
  if (code.size() >= 3 && code.compare(code.size() - 3, 3, "_H5") == 0) {
    for (size_t at; (at = key.find("_H5")) != std::string::npos;) key.erase(at, 3);
  }
  const json& table = LanguageManger::sharedLanguageManger().chianLanguages();
  auto it = table.is_object() ? table.find(key) : table.end();
  return table.is_object() && it != table.end() && it->is_string() ? it->get<std::string>() : code;
}

json DeviceConfigManger::getDeviceTabs() const {
  if (auto cloud = WLUserInfoData::sharedWLUserInfoData().deviceModel(); cloud && !cloud->deviceTabs.empty()) {
    json tabs = json::array();
    for (const auto& tab : cloud->deviceTabs) {
      if (tab.url == "./device/index.html") continue;
      tabs.push_back({{"tabId", tab.tabId}, {"tabName", tab.tabName}, {"hidden", tab.hidden}, {"edited", tab.edited},
                      {"remark", tab.remark}, {"url", tab.url}, {"mark", tab.mark}});
    }
    return tabs;
  }
  if (jsonDic_.is_object()) {
    auto it = jsonDic_.find("devTab");
    if (it != jsonDic_.end() && it->is_array()) return *it;
  }
  return json::array();
}

std::vector<DeviceConfigModel> DeviceConfigManger::getLocalTabModels() const {
  const int64_t model = currentDeviceNum();
  std::vector<DeviceConfigModel> rows;
  json tabs = getDeviceTabs();
  for (size_t i = 0; i < tabs.size(); ++i) {
    DeviceConfigModel tab = tabFromDictionary(tabs[i]);
    tab.deviceNumer = model;
    tab.other = tab.tabName;
    tab.tabCode = tab.tabName;
    tab.tabName = getChinaTabName(tab.tabCode.value_or(""));
    tab.tabId = tabId(model, static_cast<int>(i));
    rows.push_back(std::move(tab));
  }
  return rows;
}

std::vector<DeviceConfigModel> DeviceConfigManger::getTabModels(const json& list) const {
  const int64_t model = currentDeviceNum();
  std::vector<DeviceConfigModel> rows;
  if (!list.is_array()) return rows;
  for (size_t i = 0; i < list.size(); ++i) {
    DeviceConfigModel tab = tabFromDictionary(list[i]);
    tab.deviceNumer = model;
    tab.other = tab.tabName;
    tab.tabId = tabId(model, static_cast<int>(i));
    rows.push_back(std::move(tab));
  }
  return rows;
}

std::vector<DeviceConfigModel> DeviceConfigManger::getFmdbCurrentDeviceTabList() const {
  const int64_t model = currentDeviceNum();
  std::vector<DeviceConfigModel> rows;
  for (auto& row : store().selectAllDataBaseWithtableName<DeviceConfigModel>(kTabTable))
    if (row.deviceNumer == model) rows.push_back(std::move(row));
  // Of several rows with one name the last one stays, at its own position.
  std::set<std::string> seen;
  std::vector<DeviceConfigModel> kept;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (!seen.insert(it->tabName.value_or("")).second) continue;
    kept.insert(kept.begin(), *it);
  }
  return kept;
}

std::vector<DeviceConfigModel> DeviceConfigManger::getAiList() {
  if (showHiddenTab() && !getFmdbCurrentDeviceTabList().empty()) {
    updataFmdb(json::array(), true);
    return getFmdbCurrentDeviceTabList();
  }
  return getLocalTabModels();
}

std::vector<DeviceConfigModel> DeviceConfigManger::getTabList() {
  std::vector<DeviceConfigModel> rows = getAiList();
  if (tabList_.is_array()) {
    for (const auto& extra : tabList_) {
      DeviceConfigModel tab;
      if (auto name = platform::jsonString(extra, "tabName")) tab.tabName = *name;
      if (auto url = platform::jsonString(extra, "tabUrl")) tab.url = *url;
      tab.hidden = 0;
      rows.push_back(std::move(tab));
    }
  }
  std::string name = getDisplayName().value_or("");
  rows.insert(rows.begin(), tabFromDictionary({{"tabName", name}, {"tabCode", name}}));
  return rows;
}

void DeviceConfigManger::updateAiList(const json& list) {
  if (!getFmdbCurrentDeviceTabList().empty()) {
    updataFmdb(list, false);
  } else {
    saveAiTabToFmdb(getTabModels(list));
  }
}

void DeviceConfigManger::saveAiTabToFmdb(std::vector<DeviceConfigModel> rows) {
  const int64_t model = currentDeviceNum();
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].deviceNumer = model;
    rows[i].other = rows[i].tabName;
    rows[i].tabId = tabId(model, static_cast<int>(i));
  }
  insertTabs(rows, "添加ai页数据失败--%s");
}

std::vector<DeviceConfigModel> DeviceConfigManger::replaceModelRows(const std::vector<DeviceConfigModel>& rows,
                                                                    bool* ok) {
  sqlite3* db = store().dataBase();
  // The store's own batch joins this transaction, so delete and insert commit together.
  bool inTransaction = db && sqlite3_exec(db, "savepoint home_tabs", nullptr, nullptr, nullptr) == SQLITE_OK;
  bool deleted = false;
  store().delectDataBaseWithtableName(kTabTable, "deviceNumer", std::to_string(currentDeviceNum()),
                                      [&](bool success, const std::optional<std::string>& message) {
                                        deleted = success;
                                        if (!success) WL_LOG("删除数据失败--%s", message.value_or("").c_str());
                                      });
  std::vector<DeviceConfigModel> failed;
  if (deleted) {
    store().insertsDataBaseWithtableName<DeviceConfigModel>(
        kTabTable, rows, [&](const std::vector<DeviceConfigModel>& f) { failed = f; });
  }
  *ok = inTransaction && deleted && failed.empty();
  if (inTransaction) {
    if (!*ok) sqlite3_exec(db, "rollback to home_tabs", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, "release home_tabs", nullptr, nullptr, nullptr) != SQLITE_OK && *ok) {
      WL_LOG("tab list not committed: %s", sqlite3_errmsg(db));
      sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
      *ok = false;
    }
  }
  if (!*ok) WL_LOG("tab list unchanged: the stored tabs of model %ld are kept", static_cast<long>(currentDeviceNum()));
  return failed;
}

void DeviceConfigManger::updataFmdb(const json& list, bool isces) {
  const int64_t model = currentDeviceNum();
  std::vector<DeviceConfigModel> stored = getFmdbCurrentDeviceTabList();
  bool ok = false;
  if (!isces) {
    std::map<std::string, DeviceConfigModel> pending;
    for (auto& row : getTabModels(list)) pending[row.tabId.value_or("")] = row;
    std::vector<DeviceConfigModel> kept;
    for (auto& row : stored) {
      auto it = pending.find(row.tabId.value_or(""));
      if (it == pending.end()) continue;
      row.url = it->second.url;
      row.hidden = it->second.hidden;
      row.edited = it->second.edited;
      kept.push_back(row);
      pending.erase(it);
    }
    auto failed = replaceModelRows(kept, &ok);
    WL_LOG("添加数据成功 failArr %s", describe(failed).c_str());
    if (!ok) return;  // the page's new tabs wait until its list can be stored whole
    std::vector<DeviceConfigModel> added;
    for (auto& [id, row] : pending) {
      row.deviceNumer = model;
      row.tabId = tabId(model, HRBSqliteTool::getRandomNumber(20, 100));
      added.push_back(row);
    }
    insertTabs(added, "添加数据失败--%s");
    return;
  }
  std::map<std::string, const DeviceConfigModel*> byId;
  for (const auto& row : stored) byId[row.tabId.value_or("")] = &row;
  std::vector<DeviceConfigModel> merged;
  for (auto& local : getLocalTabModels()) {
    auto it = byId.find(local.tabId.value_or(""));
    if (it != byId.end()) {
      local.url = it->second->url;
      local.hidden = it->second->hidden;
      local.edited = it->second->edited;
    }
    merged.push_back(std::move(local));
  }
  for (const auto& row : stored)
    if (row.remark.value_or("") != kMergedAwayRemark) merged.push_back(row);
  replaceModelRows(merged, &ok);
}

void DeviceConfigManger::saveFMDB(const json& description) {
  if (!description.is_object() || integerValue(description.value("showHiddenTab", json())) != 1) return;
  int64_t model = 0;
  if (const json* ids = platform::jsonArray(description, "identification"); ids && !ids->empty())
    model = integerValue((*ids)[0].value("model", json()));
  for (const auto& row : store().selectAllDataBaseWithtableName<DeviceConfigModel>(kTabTable))
    if (row.deviceNumer == model) return;
  const json* tabs = platform::jsonArray(description, "devTab");
  if (!tabs) return;
  std::vector<DeviceConfigModel> rows;
  for (size_t i = 0; i < tabs->size(); ++i) {
    DeviceConfigModel tab = tabFromDictionary((*tabs)[i]);
    tab.deviceNumer = model;
    tab.other = tab.tabName;
    tab.tabId = tabId(model, static_cast<int>(i), "%ld_ai_%d");
    rows.push_back(std::move(tab));
  }
  insertTabs(rows, "添加数据失败--%s");
}

void DeviceConfigManger::compareAndSyncArray(std::vector<DeviceConfigModel>& first,
                                             const std::vector<DeviceConfigModel>& withArray) {
  std::map<std::string, DeviceConfigModel> byName;
  for (const auto& row : withArray) byName[row.tabName.value_or("")] = row;
  std::vector<DeviceConfigModel> result;
  for (auto row : first) {
    auto it = byName.find(row.tabName.value_or(""));
    if (it == byName.end()) continue;
    row.tabName = it->second.tabName;
    row.url = it->second.url;
    result.push_back(std::move(row));
    byName.erase(it);
  }
  for (auto& [name, row] : byName) result.push_back(row);
  first = std::move(result);
}

void DeviceConfigManger::changeJsonFileContent() const {
  auto path = platform::AppPaths::resources() / "296_device.json";
  std::string bytes;
  if (!platform::AppPaths::readFile(path, bytes)) return;
  auto parsed = platform::parseJson(bytes);
  if (!parsed || !parsed->is_object()) return;
  if (auto it = parsed->find("devTab"); it != parsed->end() && it->is_array() && !it->empty()) it->erase(it->begin());
  bool written = platform::AppPaths::writeFileAtomically(path, parsed->dump(2), 0644);
  WL_LOG("error -%s", written ? "(null)" : "the file could not be written");
}

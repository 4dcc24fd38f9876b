// The per-model configuration catalogue. It loads the connected model's
// "device.json" from the resource folder "DeviceConfigs" and answers from it the
// setting and key defaults, the menus and theme, the product texts and images,
// the home tabs and the partner page addresses.
//
// Main thread only. The description is replaced whole, never changed in place;
// when the connected model changes, what was held for the previous model is
// dropped before the walk, so a model without a folder answers the defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/ScriptHost.h"
#include "foundation/DeviceConfigModel.h"
#include "platform/json.h"
#include "platform/ui/graphics.h"

class DeviceConfigManger {
 public:
  static DeviceConfigManger& sharedDeviceConfigManger();

  // --- Identification lists (kept by DeviceIdentificationList) ---------------
  void getAllDeviceConfigDatas(const std::string& path);
  const std::vector<platform::json>& pidList() const;
  static std::vector<std::string> uuidList();

  // --- Loading ---------------------------------------------------------------
  // Walks the folder (depth first) and loads every folder of the connected model.
  void listFilesAndDirectoriesAt(const std::string& path);
  void processTestDirectoryAtPath(const std::string& path);
  void processJSONFileAtPath(const std::string& path, const std::string& superFile);

  // The parsed description; null until one is loaded.
  const platform::json& jsonDic() const { return jsonDic_; }
  void setJsonDic(const platform::json& dic) { jsonDic_ = dic; }
  // Whether the last entry the walk met was a folder.
  bool isLocalFile() const { return isLocalFile_; }

  // The home window's device page, held for the usage statistics.
  std::shared_ptr<ScriptHost> webView() const { return webView_; }
  void setWebView(std::shared_ptr<ScriptHost> view) { webView_ = std::move(view); }

  // --- Answers from the description ----------------------------------------
  // One of the seven known setting names, or nothing.
  std::optional<platform::json> getDeviceSetting(const std::string& name) const;
  // Text form of a setting ("" when nothing or not text).
  std::string getDeviceSettingText(const std::string& name) const;
  platform::json getButtonsConfigs() const;
  // -1 means no function. Reading the voice or AI key default can remove a stored
  // choice the model does not allow (see the source).
  int32_t getKeyDefaultNum(const std::string& name, bool isLong) const;
  int32_t getAiKeyDefaultNum(bool isLong) const;
  bool isKeyShortClick() const;
  bool mKeyGoogleEngine() const;
  bool showHiddenTab() const;
  std::string getCustomMenu() const;
  std::string getHiddenMenu() const;
  std::string getThemeColorName() const;
  platform::ui::Color getThemeColor() const;
  std::string getTitleName() const;
  std::string getTitleColor() const;
  bool isTamsor() const;
  // Legacy single-file description "<model>_device.json" at the top of the resources.
  platform::json getDeviceConfigData() const;
  std::string deviceUUID() const;

  // --- Texts and images ------------------------------------------------------
  std::string getDeviceDesc() const;
  std::string getUserManualUrl() const;
  std::optional<std::string> getDisplayName() const;
  std::string getDeviceImageBase64Str() const;
  std::string getServiceImageBase64Str() const;
  std::string getDeviceBrandImageBase64Str() const;
  std::string getBottomImageBase64Str() const;
  std::string getVoiceImageBase64Str() const;
  std::string getMImageBase64Str() const;
  std::string getAiImageBase64Str() const;
  std::string getTransImageBase64Str() const;
  std::optional<std::string> getTitleImage() const;
  const std::optional<std::string>& tabImageBase64Str() const { return images_[kTab]; }
  const std::vector<std::string>& imageNames() const { return imageNames_; }

  // Base64 text (64-character lines joined by CR LF) of a PNG file, or nothing
  // when the file is missing or not a PNG image.
  static std::optional<std::string> getTheImagAccordingToThePath(const std::string& path);
  // The same for a named image among the resources ("images/<name>.png").
  static std::optional<std::string> getImageStr(const std::string& name);

  // --- Home tab list (table "FMDBDeviceAiConfigKey") -------------------------
  static constexpr const char* kTabTable = "FMDBDeviceAiConfigKey";
  // The device tab first, then the AI tabs, then the extra tabs of tabList().
  std::vector<DeviceConfigModel> getTabList();
  std::vector<DeviceConfigModel> getAiList();
  std::string getTabName(const std::string& code) const;
  std::string getChinaTabName(const std::string& code) const;
  // Stores the list a page sends (dictionaries with the model's field names).
  void updateAiList(const platform::json& list);
  platform::json getDeviceTabs() const;
  std::vector<DeviceConfigModel> getLocalTabModels() const;
  std::vector<DeviceConfigModel> getTabModels(const platform::json& list) const;
  std::vector<DeviceConfigModel> getFmdbCurrentDeviceTabList() const;
  void saveAiTabToFmdb(std::vector<DeviceConfigModel> rows);
  // isces yes merges the description's tabs into the table; no stores `list`.
  void updataFmdb(const platform::json& list, bool isces);
  void saveFMDB(const platform::json& description);
  static void compareAndSyncArray(std::vector<DeviceConfigModel>& first, const std::vector<DeviceConfigModel>& withArray);
  void changeJsonFileContent() const;
  // Extra visible tabs {"tabName", "tabUrl"}; nothing fills them at present.
  const platform::json& tabList() const { return tabList_; }
  void setTabList(const platform::json& list) { tabList_ = list; }
  // A tab from a dictionary of its field names, and back.
  static DeviceConfigModel tabFromDictionary(const platform::json& dictionary);
  static platform::json dictionaryFromTab(const DeviceConfigModel& tab);

  // --- Partner page addresses -------------------------------------------------
  // The address to load for a tab of a partner channel: the device's serial, model
  // and hardware address in the channel's form. Unknown or no channel: unchanged.
  std::string getUrl(const std::string& url, const std::optional<std::string>& encryptParam) const;
  // Repeating-key XOR with the "Tamsor" channel key; unchanged without a key.
  static std::vector<uint8_t> xor_encrypt(std::span<const uint8_t> data);

  // The connected model number (0 without a device record).
  static int64_t currentDeviceNum();
  // Integer value of a number or a text, as the description writes them.
  static int64_t integerValue(const platform::json& value);

  void resetForTesting();

 private:
  DeviceConfigManger();
  // Deletes the connected model's rows and inserts `rows` in one transaction: on any
  // failure the stored rows stay as they were. Answers the rows that failed.
  std::vector<DeviceConfigModel> replaceModelRows(const std::vector<DeviceConfigModel>& rows, bool* ok);
  void clearHeldDescription();
  void rebuildImageNames(const std::string& folder);
  void loadImages(const std::string& folder);

  enum Image { kProduct, kService, kBrand, kBottom, kVoice, kM, kAi, kTrans, kTitle, kTab, kImageCount };
  std::string imageField(Image which) const { return images_[which].value_or(""); }

  platform::json jsonDic_;
  bool isLocalFile_ = false;
  std::shared_ptr<ScriptHost> webView_;
  // Model whose description and images are held; -1 before the first walk.
  int64_t heldModel_ = -1;
  std::optional<std::string> images_[kImageCount];
  std::vector<std::string> imageNames_;
  platform::json tabList_ = platform::json::array();
};

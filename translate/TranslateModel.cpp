#include "translate/TranslateModel.h"

#include <array>
#include <map>

#include "foundation/PLWLocalizedString.h"

namespace {

const std::map<TranslateLanguage, std::string>& displayNames() {
  // Function-local static: built once, also under concurrent first calls.
  static const std::map<TranslateLanguage, std::string> names = [] {
    static const char* const kNames[kTranslateLanguageCount] = {
    "自动", "中文简体", "中文繁体", "中文粤语", "中文文言文", "英语", "日语", "韩语", "法语", "西班牙语", "泰语", "阿拉伯语", "俄语",
    "葡萄牙语", "德语", "意大利语", "希腊语", "荷兰语", "波兰语", "保加利亚语", "爱沙尼亚语", "丹麦语", "芬兰语", "捷克语", "罗马尼亚语",
    "斯洛文尼亚语", "瑞典语", "匈牙利语", "越南语", "印尼语", "南非语", "波斯尼亚语", "加泰隆语", "克罗地亚语", "斐济语", "海地克里奥尔语",
    "希伯来语", "印地语", "白苗语", "斯瓦希里语", "克林贡语", "拉脱维亚语", "立陶宛语", "马来语", "马耳他语", "挪威语", "波斯语",
    "克雷塔罗奥托米语", "塞尔维亚语-西里尔文", "塞尔维亚语-拉丁文", "斯洛伐克语", "塔希提语", "汤加语", "土耳其语", "乌克兰语", "乌尔都语", "威尔士语",
    "尤卡坦玛雅语", "阿尔巴尼亚语", "阿姆哈拉语", "亚美尼亚语", "阿塞拜疆语", "孟加拉语", "巴斯克语", "白俄罗斯语", "宿务语", "科西嘉语", "世界语",
    "菲律宾语", "弗里西语", "加利西亚语", "格鲁吉亚语", "古吉拉特语", "豪萨语", "夏威夷语", "冰岛语", "伊博语", "爱尔兰语", "爪哇语", "卡纳达语",
    "哈萨克语", "高棉语", "库尔德语", "柯尔克孜语", "老挝语", "拉丁语", "卢森堡语", "马其顿语", "马尔加什语", "马拉雅拉姆语", "毛利语", "马拉地语",
    "蒙古语", "缅甸语", "尼泊尔语", "齐切瓦语", "普什图语", "旁遮普语", "萨摩亚语", "苏格兰盖尔语", "塞索托语", "修纳语", "信德语", "僧伽罗语",
    "索马里语", "巽他语", "塔吉克语", "泰米尔语", "泰卢固语", "乌兹别克语", "科萨语", "意第绪语", "约鲁巴语", "祖鲁语", "苗语", "塞尔维亚语"
    };
    std::map<TranslateLanguage, std::string> m;
    for (TranslateLanguage i = 0; i < kTranslateLanguageCount; ++i) m.emplace(i, kNames[i]);
    return m;
  }();
  return names;
}

}  // namespace

std::optional<std::string> languageDisplayName(TranslateLanguage language) {
  const auto& names = displayNames();
  auto it = names.find(language);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

std::string translateErrorTypeText(uint64_t type) {
  switch (type) {
    case 0: return "参数异常";
    case 1: return "请求异常";
    case 2: return "接口异常";
    case 3: return "不支持的语言";
    case 4:
      return "实现接口请求相关代码已删除，如需使用，请自行根据各大服务商开发平台的API文档实现。\n\n"
             "实现取词、截图、自动更新、开机自启动、全局快捷键、窗口悬浮、菜单栏图标等等功能的代码都是正常保留的，"
             "可在工程中查阅。";
    default: return "";
  }
}

TranslateError TranslateError::errorWithType(uint64_t type, const std::optional<std::string>& message,
                                             const std::optional<platform::json>& request) {
  const std::string typeText = translateErrorTypeText(type);
  std::string description = typeText;
  if (message && !message->empty()) description = typeText.empty() ? *message : typeText + ": " + *message;
  if (description.empty()) description = "未知错误";
  TranslateError error;
  error.code = type;
  error.localizedDescription = std::move(description);
  error.request = request;
  return error;
}

std::string TranslateError::shownDescription() const {
  const std::string typeText = code <= 3 ? translateErrorTypeText(code) : std::string();
  if (localizedDescription == "未知错误") return PLWLocalizedString::plwAppLocalizedString(localizedDescription);
  if (typeText.empty() || localizedDescription.compare(0, typeText.size(), typeText) != 0) return localizedDescription;
  return PLWLocalizedString::plwAppLocalizedString(typeText) + localizedDescription.substr(typeText.size());
}

platform::json TranslateError::userInfo() const {
  platform::json info = {{"NSLocalizedDescription", localizedDescription}};
  if (request) info[kTranslateErrorRequestKey] = *request;
  return info;
}

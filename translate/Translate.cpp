#include "translate/Translate.h"

#include "config/LanguageManger.h"
#include "config/WLHttpRequestManager.h"
#include "foundation/ArrayExt.h"
#include "foundation/DictionaryExt.h"
#include "platform/log.h"

using platform::json;

// ---- abstract operations ----

std::string Translate::identifier() const { throw TranslateInternalInconsistency("identifier"); }
std::string Translate::name() const { throw TranslateInternalInconsistency("name"); }
std::string Translate::link() const { throw TranslateInternalInconsistency("link"); }
std::optional<MMOrderedDictionary> Translate::supportLanguagesDictionary() const {
  throw TranslateInternalInconsistency("supportLanguagesDictionary");
}
void Translate::translate(const std::string&, TranslateLanguage, TranslateLanguage, TranslateCompletion) {
  throw TranslateInternalInconsistency("translate:from:to:completion:");
}
void Translate::translate(const std::string&, const std::string&, TranslateCompletion) {
  throw TranslateInternalInconsistency("translate:to:completion:");
}
void Translate::detect(const std::string&, DetectCompletion) {
  throw TranslateInternalInconsistency("detect:completion:");
}
void Translate::audio(const std::string&, TranslateLanguage, AudioCompletion) {
  throw TranslateInternalInconsistency("audio:from:completion:");
}
void Translate::ocr(ImagePtr, TranslateLanguage, TranslateLanguage, OCRCompletion) {
  throw TranslateInternalInconsistency("ocr:from:to:completion:");
}
void Translate::ocrAndTranslate(ImagePtr, TranslateLanguage, TranslateLanguage, OCRSuccess, OCRAndTranslateCompletion) {
  throw TranslateInternalInconsistency("ocrAndTranslate:from:to:ocrSuccess:completion:");
}

// ---- lazy tables ----

std::optional<MMOrderedDictionary> Translate::tableOf(
    const std::vector<std::pair<TranslateLanguage, std::string>>& rows) {
  std::vector<json> list;
  list.reserve(rows.size() * 2 + 1);
  for (const auto& [language, code] : rows) {
    list.emplace_back(language);
    list.emplace_back(code);
  }
  list.emplace_back(nullptr);
  return MMOrderedDictionary::initWithKeysAndObjects(list);
}

const std::optional<MMOrderedDictionary>& Translate::langDict() {
  if (!langDict_) langDict_ = supportLanguagesDictionary();
  return langDict_;
}

const std::optional<std::vector<TranslateLanguage>>& Translate::languages() {
  if (!languages_ && langDict()) {
    std::vector<TranslateLanguage> list;
    for (const auto& key : langDict()->sortedKeys())
      if (key.is_number_unsigned()) list.push_back(key.get<TranslateLanguage>());
    languages_ = std::move(list);
  }
  return languages_;
}

const std::optional<std::map<TranslateLanguage, std::string>>& Translate::langStringFromEnumDict() {
  if (!stringFromEnum_ && langDict()) {
    std::map<TranslateLanguage, std::string> map;
    for (const auto& [key, value] : langDict()->keysAndObjects())
      if (key.is_number_unsigned() && value.is_string()) map[key.get<TranslateLanguage>()] = value.get<std::string>();
    stringFromEnum_ = std::move(map);
  }
  return stringFromEnum_;
}

const std::optional<std::map<std::string, TranslateLanguage>>& Translate::langEnumFromStringDict() {
  if (!enumFromString_ && langStringFromEnumDict())
    enumFromString_ = DictionaryExt::mm_reverseKeysAndObjectsDictionary(*langStringFromEnumDict());
  return enumFromString_;
}

const std::optional<std::map<TranslateLanguage, uint64_t>>& Translate::langIndexDict() {
  if (!index_ && languages()) index_ = ArrayExt::mm_objectToIndexDictionary(*languages());
  return index_;
}

std::optional<std::string> Translate::languageStringFromEnum(TranslateLanguage language) {
  const auto& table = langStringFromEnumDict();
  if (!table) return std::nullopt;
  auto it = table->find(language);
  if (it == table->end()) return std::nullopt;
  return it->second;
}

TranslateLanguage Translate::languageEnumFromString(const std::string& code) {
  const auto& table = langEnumFromStringDict();
  if (!table) return 0;
  auto it = table->find(code);
  return it == table->end() ? 0 : it->second;
}

int64_t Translate::indexForLanguage(TranslateLanguage language) {
  const auto& table = langIndexDict();
  if (!table) return 0;
  auto it = table->find(language);
  return it == table->end() ? 0 : static_cast<int64_t>(it->second);
}

// ---- OCR, then translation ----

void Translate::ocrThenTranslate(
    ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRSuccess ocrSuccess,
    OCRAndTranslateCompletion completion,
    std::function<bool(Translate&, OCRResultPtr, const OCRSuccess&, const OCRAndTranslateCompletion&)> directOutput) {
  if (!image) {
    if (completion) completion(nullptr, nullptr, noImage());
    return;
  }
  std::weak_ptr<Translate> weak = weak_from_this();
  ocr(image, from, to, [weak, from, to, ocrSuccess, completion, directOutput](OCRResultPtr result, Error error) {
    if (!result) {
      if (completion) completion(nullptr, nullptr, error);
      return;
    }
    auto self = weak.lock();
    if (self && directOutput && directOutput(*self, result, ocrSuccess, completion)) return;
    if (ocrSuccess) ocrSuccess(result, true);
    if (!self) return;
    self->translate(result->mergedText, from, to, [result, completion](ResultPtr translated, Error translateError) {
      if (completion) completion(result, translated, translateError);
    });
  });
}

// ---- Baidu ----

std::optional<MMOrderedDictionary> BaiduTranslate::supportLanguagesDictionary() const {
  return tableOf({{0, ""},     {1, "zh"},   {5, "en"},   {3, "yue"},  {2, "cht"},  {4, "wyw"},  {6, "jp"},
                  {7, "kor"},  {8, "fra"},  {9, "spa"},  {10, "th"},  {11, "ara"}, {12, "ru"},  {13, "pt"},
                  {14, "de"},  {15, "it"},  {16, "el"},  {17, "nl"},  {18, "pl"},  {19, "bul"}, {20, "est"},
                  {21, "dan"}, {22, "fin"}, {23, "cs"},  {24, "rom"}, {25, "slo"}, {26, "swe"}, {27, "hu"},
                  {28, "vie"}});
}

void BaiduTranslate::translate(const std::string& text, TranslateLanguage from, TranslateLanguage to,
                               TranslateCompletion completion) {
  if (text.empty()) {
    if (completion) completion(nullptr, emptyText());
    return;
  }
  auto fromCode = from == kTranslateLanguageAuto ? std::optional<std::string>("auto") : languageStringFromEnum(from);
  auto toCode = languageStringFromEnum(to);
  // The service needs a concrete target; automatic choice has the empty code.
  if (!fromCode || fromCode->empty() || !toCode || toCode->empty()) {
    if (completion) completion(nullptr, TranslateError::errorWithType(TranslateErrorType::unsupportLanguage));
    return;
  }
  send(text, *fromCode, *toCode, from, to, std::move(completion));
}

void BaiduTranslate::translate(const std::string& text, const std::string& to, TranslateCompletion completion) {
  if (text.empty()) {
    if (completion) completion(nullptr, emptyText());
    return;
  }
  const std::string code = LanguageManger::sharedLanguageManger().getLanguageValue(3, to);
  if (code.empty()) {
    if (completion) completion(nullptr, TranslateError::errorWithType(TranslateErrorType::param, "无法获取到翻译语音"));
    return;
  }
  send(text, "auto", code, 0, 0, std::move(completion));
}

void BaiduTranslate::send(const std::string& text, const std::string& fromCode, const std::string& toCode,
                          TranslateLanguage from, TranslateLanguage to, TranslateCompletion completion) {
  WLHttpRequestManager::sharedWLHttpRequestManager().httpBaiduTranslateRequestWithQ(
      text, fromCode, toCode,
      [text, from, to, completion](const std::string& translated) {
        WL_LOG("划词翻译结果：%s", translated.c_str());
        auto result = std::make_shared<TranslateResult>();
        result->text = text;
        result->from = from;
        result->to = to;
        result->normalResults = {translated};
        if (completion) completion(result, std::nullopt);
      },
      [completion](const std::string& reason) {
        WL_LOG("文本翻译失败！");
        // An error reply is the service's JSON text; anything else is the request failing.
        auto reply = platform::parseJson(reason);
        TranslateError error;
        if (reply && reply->is_object()) {
          auto message = platform::jsonString(*reply, "error_msg");
          error = TranslateError::errorWithType(TranslateErrorType::api, message.value_or(reason));
        } else {
          error = TranslateError::errorWithType(TranslateErrorType::network, reason);
        }
        if (completion) completion(nullptr, error);
      });
}

// ---- answers without a service ----

void OfflineTranslate::translate(const std::string& text, TranslateLanguage, TranslateLanguage,
                                 TranslateCompletion completion) {
  if (completion) completion(nullptr, text.empty() ? emptyText() : unsupported());
}

void OfflineTranslate::detect(const std::string& text, DetectCompletion completion) {
  if (completion) completion(0, text.empty() ? emptyDetect() : unsupported());
}

void OfflineTranslate::audio(const std::string& text, TranslateLanguage, AudioCompletion completion) {
  if (completion) completion(std::nullopt, text.empty() ? emptyAudio() : unsupported());
}

void OfflineTranslate::ocr(ImagePtr image, TranslateLanguage, TranslateLanguage, OCRCompletion completion) {
  if (completion) completion(nullptr, image ? unsupported() : noImage());
}

void OfflineTranslate::ocrAndTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to,
                                       OCRSuccess ocrSuccess, OCRAndTranslateCompletion completion) {
  ocrThenTranslate(std::move(image), from, to, std::move(ocrSuccess), std::move(completion));
}

// The translation engine interface and the Baidu engine.
//
// An engine names itself, declares its languages as one ordered table from
// TranslateLanguage to its own code, and offers asynchronous operations. The base
// derives its lookup tables from that table on first use (a derivation that fails
// is tried again at the next call) and raises TranslateInternalInconsistency for
// every operation a subclass does not override. Error answers reach the
// completion inside the call; replies from a service arrive on the main queue.
// Engines are made with std::make_shared so the OCR-and-translate flow can hold
// them weakly.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/MMOrderedDictionary.h"
#include "platform/ui/image.h"
#include "translate/TranslateModel.h"

// A programming error: an operation sent to an engine that lacks it.
class TranslateInternalInconsistency : public std::logic_error {
 public:
  explicit TranslateInternalInconsistency(const std::string& operation)
      : std::logic_error("You must override " + operation + " in a subclass.") {}
  static constexpr const char* name() { return "NSInternalInconsistencyException"; }
};

class Translate : public std::enable_shared_from_this<Translate> {
 public:
  using ResultPtr = std::shared_ptr<TranslateResult>;
  using OCRResultPtr = std::shared_ptr<OCRResult>;
  using Error = std::optional<TranslateError>;
  using ImagePtr = std::shared_ptr<platform::ui::Image>;
  using TranslateCompletion = std::function<void(ResultPtr, Error)>;
  using DetectCompletion = std::function<void(TranslateLanguage, Error)>;
  using AudioCompletion = std::function<void(std::optional<std::string>, Error)>;
  using OCRCompletion = std::function<void(OCRResultPtr, Error)>;
  // The OCR result and whether a translation request follows.
  using OCRSuccess = std::function<void(OCRResultPtr, bool willTranslate)>;
  using OCRAndTranslateCompletion = std::function<void(OCRResultPtr, ResultPtr, Error)>;

  virtual ~Translate() = default;

  virtual std::string identifier() const;
  virtual std::string name() const;
  virtual std::string link() const;
  // Built anew at each call from one alternating key, code list; absent when a key repeats.
  virtual std::optional<MMOrderedDictionary> supportLanguagesDictionary() const;

  // Lazy tables, each kept once derived; the setters replace the cached value.
  const std::optional<MMOrderedDictionary>& langDict();
  void setLangDict(std::optional<MMOrderedDictionary> dict) { langDict_ = std::move(dict); }
  const std::optional<std::vector<TranslateLanguage>>& languages();
  void setLanguages(std::optional<std::vector<TranslateLanguage>> list) { languages_ = std::move(list); }
  const std::optional<std::map<TranslateLanguage, std::string>>& langStringFromEnumDict();
  void setLangStringFromEnumDict(std::optional<std::map<TranslateLanguage, std::string>> d) { stringFromEnum_ = std::move(d); }
  // Absent when two languages share one code.
  const std::optional<std::map<std::string, TranslateLanguage>>& langEnumFromStringDict();
  void setLangEnumFromStringDict(std::optional<std::map<std::string, TranslateLanguage>> d) { enumFromString_ = std::move(d); }
  const std::optional<std::map<TranslateLanguage, uint64_t>>& langIndexDict();
  void setLangIndexDict(std::optional<std::map<TranslateLanguage, uint64_t>> d) { index_ = std::move(d); }

  // The engine's code, absent when it lacks the language.
  std::optional<std::string> languageStringFromEnum(TranslateLanguage language);
  // 0 when the code is not in the table.
  TranslateLanguage languageEnumFromString(const std::string& code);
  // Position in languages(), 0 when the language is not in the table.
  int64_t indexForLanguage(TranslateLanguage language);

  virtual void translate(const std::string& text, TranslateLanguage from, TranslateLanguage to,
                         TranslateCompletion completion);
  // `to` is a display name of the translation-target list of the preferences.
  virtual void translate(const std::string& text, const std::string& to, TranslateCompletion completion);
  virtual void detect(const std::string& text, DetectCompletion completion);
  virtual void audio(const std::string& text, TranslateLanguage from, AudioCompletion completion);
  virtual void ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion);
  virtual void ocrAndTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRSuccess ocrSuccess,
                               OCRAndTranslateCompletion completion);

 protected:
  // The table from an alternating list of language, code; absent when a language repeats.
  static std::optional<MMOrderedDictionary> tableOf(const std::vector<std::pair<TranslateLanguage, std::string>>& rows);
  // OCR, then translation of the recognised text. `directOutput`, when given, may
  // answer the OCR result itself and return true.
  void ocrThenTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRSuccess ocrSuccess,
                        OCRAndTranslateCompletion completion,
                        std::function<bool(Translate&, OCRResultPtr, const OCRSuccess&, const OCRAndTranslateCompletion&)>
                            directOutput = {});
  // The answers every engine shares for empty input.
  static TranslateError emptyText() { return TranslateError::errorWithType(TranslateErrorType::param, "翻译的文本为空"); }
  static TranslateError emptyDetect() { return TranslateError::errorWithType(TranslateErrorType::param, "识别语言的文本为空"); }
  static TranslateError emptyAudio() { return TranslateError::errorWithType(TranslateErrorType::param, "获取音频的文本为空"); }
  static TranslateError noImage() { return TranslateError::errorWithType(TranslateErrorType::param, "图片为空"); }
  static TranslateError unsupported() { return TranslateError::errorWithType(TranslateErrorType::unsupportOperation); }

 private:
  std::optional<MMOrderedDictionary> langDict_;
  std::optional<std::vector<TranslateLanguage>> languages_;
  std::optional<std::map<TranslateLanguage, std::string>> stringFromEnum_;
  std::optional<std::map<std::string, TranslateLanguage>> enumFromString_;
  std::optional<std::map<TranslateLanguage, uint64_t>> index_;
};

// The common answers of an engine without an outside service for an operation:
// empty input gives error type 0, anything else type 4; OCR then translation is
// the shared flow.
class OfflineTranslate : public Translate {
 public:
  using Translate::translate;
  void translate(const std::string& text, TranslateLanguage from, TranslateLanguage to,
                 TranslateCompletion completion) override;
  void detect(const std::string& text, DetectCompletion completion) override;
  void audio(const std::string& text, TranslateLanguage from, AudioCompletion completion) override;
  void ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion) override;
  void ocrAndTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRSuccess ocrSuccess,
                       OCRAndTranslateCompletion completion) override;
};

// The engine the pop-up owns. Text goes to the outside translation API through
// the request layer (signed form request, usage count after it); detect, audio and
// OCR are not offered by this engine and answer error type 4.
class BaiduTranslate : public OfflineTranslate {
 public:
  std::string identifier() const override { return "baidu"; }
  std::string name() const override { return "百度翻译"; }
  std::string link() const override { return "https://fanyi.baidu.com"; }
  std::optional<MMOrderedDictionary> supportLanguagesDictionary() const override;

  // The source's code is sent ("auto" for 0); a source or target without a code
  // fails with type 3, a failed request with type 1, an error reply with type 2.
  void translate(const std::string& text, TranslateLanguage from, TranslateLanguage to,
                 TranslateCompletion completion) override;
  void translate(const std::string& text, const std::string& to, TranslateCompletion completion) override;

 private:
  void send(const std::string& text, const std::string& fromCode, const std::string& toCode, TranslateLanguage from,
            TranslateLanguage to, TranslateCompletion completion);
};

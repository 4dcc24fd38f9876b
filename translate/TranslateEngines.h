// The further engines: Microsoft, Google (with its own Youdao engine for OCR) and
// Youdao. They answer every operation without a request: empty input with error
// type 0, anything that would need an outside service with type 4 (Youdao's audio
// with type 3).
#pragma once

#include "translate/Translate.h"

class MicrosoftTranslate : public OfflineTranslate {
 public:
  std::string identifier() const override { return "microsoft"; }
  std::string name() const override { return "微软翻译"; }
  std::string link() const override { return "https://www.bing.com/translator"; }
  std::optional<MMOrderedDictionary> supportLanguagesDictionary() const override;
};

class YoudaoTranslate : public OfflineTranslate {
 public:
  std::string identifier() const override { return "youdao"; }
  std::string name() const override { return "有道翻译"; }
  std::string link() const override { return "https://fanyi.youdao.com"; }
  std::optional<MMOrderedDictionary> supportLanguagesDictionary() const override;

  // Youdao offers no audio for the language: type 3.
  void audio(const std::string& text, TranslateLanguage from, AudioCompletion completion) override;
  // An OCR result that already carries its translation is answered directly.
  void ocrAndTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRSuccess ocrSuccess,
                       OCRAndTranslateCompletion completion) override;

  // True when the OCR result can be output without a translation for target `to`.
  static bool outputsDirectly(const OCRResult& result, TranslateLanguage to);
};

class GoogleTranslate : public OfflineTranslate {
 public:
  bool isCN() const { return isCN_; }
  void setIsCN(bool on) { isCN_ = on; }
  // Made on first read.
  std::shared_ptr<YoudaoTranslate> youdao();
  void setYoudao(std::shared_ptr<YoudaoTranslate> engine) { youdao_ = std::move(engine); }

  std::string identifier() const override { return isCN_ ? "google_cn" : "google"; }
  std::string name() const override { return isCN_ ? "谷歌翻译(国内)" : "谷歌翻译"; }
  std::string link() const override {
    return isCN_ ? "https://translate.google.cn" : "https://translate.google.com";
  }
  std::optional<MMOrderedDictionary> supportLanguagesDictionary() const override;

  // Handed unchanged to the Youdao engine.
  void ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion) override;

 private:
  bool isCN_ = false;
  std::shared_ptr<YoudaoTranslate> youdao_;
};

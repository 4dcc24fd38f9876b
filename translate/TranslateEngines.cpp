#include "translate/TranslateEngines.h"

#include "foundation/StringExt.h"
#include "platform/log.h"

// ---- Microsoft ----

std::optional<MMOrderedDictionary> MicrosoftTranslate::supportLanguagesDictionary() const {
  return tableOf({
      {0, ""}, {1, "zh-Hans"}, {2, "zh-Hant"}, {5, "en"}, {11, "ar"}, {20, "et"}, {19, "bg"},
      {18, "pl"}, {21, "da"}, {14, "de"}, {12, "ru"}, {8, "fr"}, {22, "fi"}, {7, "ko"}, {17, "nl"},
      {23, "cs"}, {13, "pt"}, {6, "ja"}, {26, "sv"}, {25, "sl"}, {10, "th"}, {9, "es"}, {16, "el"},
      {27, "hu"}, {15, "it"}, {28, "vi"}, {3, "yue"}, {24, "ro"}, {30, "af"}, {62, "bn"},
      {31, "bs"}, {32, "ca"}, {33, "hr"}, {34, "fj"}, {68, "fil"}, {35, "ht"}, {36, "he"},
      {37, "hi"}, {38, "mww"}, {75, "is"}, {29, "id"}, {39, "sw"}, {40, "tlh"}, {41, "lv"},
      {42, "lt"}, {88, "mg"}, {43, "ms"}, {44, "mt"}, {45, "nb"}, {46, "fa"}, {47, "otq"},
      {98, "sm"}, {115, "sr-Cyrl"}, {50, "sk"}, {51, "ty"}, {107, "ta"}, {108, "te"}, {52, "to"},
      {53, "tr"}, {54, "uk"}, {55, "ur"}, {56, "cy"}, {57, "yua"}
  });
}

// ---- Google ----

std::optional<MMOrderedDictionary> GoogleTranslate::supportLanguagesDictionary() const {
  return tableOf({
      {0, "auto"}, {1, "zh-CN"}, {2, "zh-TW"}, {5, "en"}, {30, "af"}, {58, "sq"}, {59, "am"},
      {11, "ar"}, {60, "hy"}, {61, "az"}, {63, "eu"}, {64, "be"}, {62, "bn"}, {31, "bs"},
      {19, "bg"}, {32, "ca"}, {65, "ceb"}, {95, "ny"}, {66, "co"}, {33, "hr"}, {23, "cs"},
      {21, "da"}, {17, "nl"}, {67, "eo"}, {20, "et"}, {68, "tl"}, {22, "fi"}, {8, "fr"},
      {69, "fy"}, {70, "gl"}, {71, "ka"}, {14, "de"}, {16, "el"}, {72, "gu"}, {35, "ht"},
      {73, "ha"}, {74, "haw"}, {36, "iw"}, {37, "hi"}, {114, "hmn"}, {27, "hu"}, {75, "is"},
      {76, "ig"}, {29, "id"}, {77, "ga"}, {15, "it"}, {6, "ja"}, {78, "jw"}, {79, "kn"},
      {80, "kk"}, {81, "km"}, {7, "ko"}, {82, "ku"}, {83, "ky"}, {84, "lo"}, {85, "la"},
      {41, "lv"}, {42, "lt"}, {86, "lb"}, {87, "mk"}, {88, "mg"}, {43, "ms"}, {89, "ml"},
      {44, "mt"}, {90, "mi"}, {91, "mr"}, {92, "mn"}, {93, "my"}, {94, "ne"}, {45, "no"},
      {96, "ps"}, {46, "fa"}, {18, "pl"}, {13, "pt"}, {97, "pa"}, {24, "ro"}, {12, "ru"},
      {98, "sm"}, {99, "gd"}, {115, "sr"}, {100, "st"}, {101, "sn"}, {102, "sd"}, {103, "si"},
      {50, "sk"}, {25, "sl"}, {104, "so"}, {9, "es"}, {105, "su"}, {39, "sw"}, {26, "sv"},
      {106, "tg"}, {107, "ta"}, {108, "te"}, {10, "th"}, {53, "tr"}, {54, "uk"}, {55, "ur"},
      {109, "uz"}, {28, "vi"}, {56, "cy"}, {110, "xh"}, {111, "yi"}, {112, "yo"}, {113, "zu"}
  });
}

std::shared_ptr<YoudaoTranslate> GoogleTranslate::youdao() {
  if (!youdao_) youdao_ = std::make_shared<YoudaoTranslate>();
  return youdao_;
}

void GoogleTranslate::ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion) {
  if (!image) {
    if (completion) completion(nullptr, noImage());
    return;
  }
  youdao()->ocr(std::move(image), from, to, std::move(completion));
}

// ---- Youdao ----

std::optional<MMOrderedDictionary> YoudaoTranslate::supportLanguagesDictionary() const {
  return tableOf({
      {0, "auto"}, {1, "zh-CHS"}, {5, "en"}, {3, "yue"}, {6, "ja"}, {7, "ko"}, {8, "fr"},
      {9, "es"}, {13, "pt"}, {15, "it"}, {12, "ru"}, {28, "vi"}, {14, "de"}, {11, "ar"},
      {29, "id"}, {30, "af"}, {31, "bs"}, {19, "bg"}, {32, "ca"}, {33, "hr"}, {23, "cs"},
      {21, "da"}, {17, "nl"}, {20, "et"}, {34, "fj"}, {22, "fi"}, {16, "el"}, {35, "ht"},
      {36, "he"}, {37, "hi"}, {38, "mww"}, {27, "hu"}, {39, "sw"}, {40, "tlh"}, {41, "lv"},
      {42, "lt"}, {43, "ms"}, {44, "mt"}, {45, "no"}, {46, "fa"}, {18, "pl"}, {47, "otq"},
      {24, "ro"}, {48, "sr-Cyrl"}, {49, "sr-Latn"}, {50, "sk"}, {26, "sv"}, {51, "ty"}, {10, "th"},
      {52, "to"}, {53, "tr"}, {54, "uk"}, {55, "ur"}, {56, "cy"}, {57, "yua"}, {58, "sq"},
      {59, "am"}, {60, "hy"}, {61, "az"}, {62, "bn"}, {63, "eu"}, {64, "be"}, {65, "ceb"},
      {66, "co"}, {67, "eo"}, {68, "tl"}, {69, "fy"}, {70, "gl"}, {71, "ka"}, {72, "gu"},
      {73, "ha"}, {74, "haw"}, {75, "is"}, {76, "ig"}, {77, "ga"}, {78, "jw"}, {79, "kn"},
      {80, "kk"}, {81, "km"}, {82, "ku"}, {83, "ky"}, {84, "lo"}, {85, "la"}, {86, "lb"},
      {87, "mk"}, {88, "mg"}, {90, "mi"}, {89, "ml"}, {91, "mr"}, {92, "mn"}, {93, "my"},
      {94, "ne"}, {95, "ny"}, {96, "ps"}, {97, "pa"}, {98, "sm"}, {99, "gd"}, {100, "st"},
      {101, "sn"}, {102, "sd"}, {103, "si"}, {104, "so"}, {105, "su"}, {106, "tg"}, {107, "ta"},
      {108, "te"}, {109, "uz"}, {110, "xh"}, {111, "yi"}, {112, "yo"}, {113, "zu"}
  });
}

void YoudaoTranslate::audio(const std::string& text, TranslateLanguage, AudioCompletion completion) {
  if (!completion) return;
  if (text.empty()) return completion(std::nullopt, emptyAudio());
  completion(std::nullopt,
             TranslateError::errorWithType(TranslateErrorType::unsupportLanguage, "有道翻译不支持获取该语言音频"));
}

bool YoudaoTranslate::outputsDirectly(const OCRResult& result, TranslateLanguage to) {
  const bool targetMet = to == kTranslateLanguageAuto || to == result.to;
  // Chinese or English text without a space is likely one word: translate it for its dictionary entry.
  const bool singleWord = (result.to == 1 || result.to == 5) && result.mergedText.find(' ') == std::string::npos;
  return targetMet && !singleWord;
}

void YoudaoTranslate::ocrAndTranslate(ImagePtr image, TranslateLanguage from, TranslateLanguage to,
                                      OCRSuccess ocrSuccess, OCRAndTranslateCompletion completion) {
  ocrThenTranslate(
      std::move(image), from, to, std::move(ocrSuccess), std::move(completion),
      [to](Translate& engine, OCRResultPtr ocr, const OCRSuccess& success, const OCRAndTranslateCompletion& done) {
        if (!outputsDirectly(*ocr, to)) return false;
        WL_LOG("直接输出翻译结果");
        if (success) success(ocr, false);
        auto result = std::make_shared<TranslateResult>();
        result->text = ocr->mergedText;
        result->link = engine.link() + "/translate?i=" + StringExt::mm_urlencode(ocr->mergedText);
        result->from = ocr->from;
        result->to = ocr->to;
        for (const auto& line : ocr->texts)
          if (!line.translatedText.empty()) result->normalResults.push_back(line.translatedText);
        result->raw = ocr->raw;
        if (done) done(ocr, result, std::nullopt);
        return true;
      });
}

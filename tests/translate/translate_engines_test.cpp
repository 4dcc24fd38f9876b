// The engine base (lazy tables, abstract operations, OCR-then-translate) and the
// four engines' names, language tables and answers without a request.
#include <gtest/gtest.h>

#include <set>

#include "translate/TranslateEngines.h"
#include "tests/translate/translate_fixture.h"

using namespace translatetest;

namespace {

using ImagePtr = Translate::ImagePtr;

ImagePtr anImage() { return std::make_shared<platform::ui::Image>(platform::ui::Size{4, 4}); }

struct Answer {
  bool called = false;
  std::optional<TranslateError> error;
  Translate::ResultPtr result;
};

Answer translateOf(Translate& engine, const std::string& text) {
  Answer a;
  engine.translate(text, 0, 5, [&](Translate::ResultPtr r, Translate::Error e) {
    a.called = true;
    a.result = r;
    a.error = e;
  });
  return a;
}

struct EngineCase {
  const char* name;
  std::function<std::shared_ptr<Translate>()> make;
  std::string identifier, displayName, link;
  size_t rows;
  std::vector<TranslateLanguage> firstFive;
  std::vector<TranslateLanguage> lacking;
  std::string autoCode;
};

const std::vector<EngineCase>& engines() {
  static const std::vector<EngineCase> cases = {
      {"baidu", [] { return std::make_shared<BaiduTranslate>(); }, "baidu", "百度翻译", "https://fanyi.baidu.com", 29,
       {0, 1, 5, 3, 2}, {29, 48, 115}, ""},
      {"microsoft", [] { return std::make_shared<MicrosoftTranslate>(); }, "microsoft", "微软翻译",
       "https://www.bing.com/translator", 63, {0, 1, 2, 5, 11}, {4, 48, 49, 58, 61, 63, 67, 69, 74, 76, 87, 89, 97, 99, 106, 109, 114},
       ""},
      {"google", [] { return std::make_shared<GoogleTranslate>(); }, "google", "谷歌翻译",
       "https://translate.google.com", 105, {0, 1, 2, 5, 30}, {3, 4, 34, 38, 40, 47, 48, 49, 51, 52, 57}, "auto"},
      {"youdao", [] { return std::make_shared<YoudaoTranslate>(); }, "youdao", "有道翻译", "https://fanyi.youdao.com",
       111, {0, 1, 5, 3, 6}, {2, 4, 25, 114, 115}, "auto"},
  };
  return cases;
}

TEST(Engines, NamesAndLanguageTables) {
  for (const auto& c : engines()) {
    SCOPED_TRACE(c.name);
    auto engine = c.make();
    EXPECT_EQ(engine->identifier(), c.identifier);
    EXPECT_EQ(engine->name(), c.displayName);
    EXPECT_EQ(engine->link(), c.link);
    ASSERT_TRUE(engine->languages());
    const auto& langs = *engine->languages();
    ASSERT_EQ(langs.size(), c.rows);
    EXPECT_EQ(std::vector<TranslateLanguage>(langs.begin(), langs.begin() + 5), c.firstFive);
    EXPECT_EQ(engine->languageStringFromEnum(0), c.autoCode);
    for (TranslateLanguage missing : c.lacking) {
      EXPECT_EQ(engine->languageStringFromEnum(missing), std::nullopt) << missing;
      EXPECT_EQ(engine->indexForLanguage(missing), 0) << missing;
    }
    // Every listed language has a code, and each index is its position in the order.
    for (size_t i = 0; i < langs.size(); ++i) {
      EXPECT_TRUE(engine->languageStringFromEnum(langs[i])) << langs[i];
      EXPECT_EQ(engine->indexForLanguage(langs[i]), static_cast<int64_t>(i));
    }
    // All codes distinct: the code-to-language table exists and inverts the other.
    ASSERT_TRUE(engine->langEnumFromStringDict());
    for (TranslateLanguage l : langs) EXPECT_EQ(engine->languageEnumFromString(*engine->languageStringFromEnum(l)), l);
    EXPECT_EQ(engine->languageEnumFromString("xx-none"), 0u);
  }
}

TEST(Engines, CodesThatPinTheTables) {
  BaiduTranslate baidu;
  EXPECT_EQ(baidu.indexForLanguage(5), 2);
  EXPECT_EQ(baidu.indexForLanguage(3), 3);
  EXPECT_EQ(baidu.languageStringFromEnum(6), "jp");
  EXPECT_EQ(baidu.languageStringFromEnum(28), "vie");
  MicrosoftTranslate microsoft;
  EXPECT_EQ(microsoft.languageEnumFromString("fil"), 68u);
  EXPECT_EQ(microsoft.languageEnumFromString("fi"), 22u);
  EXPECT_EQ(microsoft.languageStringFromEnum(115), "sr-Cyrl");
  GoogleTranslate google;
  EXPECT_EQ(google.languageStringFromEnum(36), "iw");
  EXPECT_EQ(google.languageStringFromEnum(113), "zu");
  YoudaoTranslate youdao;
  EXPECT_EQ(youdao.languageStringFromEnum(1), "zh-CHS");
  EXPECT_EQ(youdao.languageStringFromEnum(49), "sr-Latn");
}

// An engine whose table is given by the test, counting how often it is built.
class TableEngine : public Translate {
 public:
  explicit TableEngine(std::vector<std::pair<TranslateLanguage, std::string>> rows) : rows_(std::move(rows)) {}
  std::optional<MMOrderedDictionary> supportLanguagesDictionary() const override {
    ++builds;
    return tableOf(rows_);
  }
  mutable int builds = 0;

 private:
  std::vector<std::pair<TranslateLanguage, std::string>> rows_;
};

TEST(EngineBase, SharedCodeLeavesNoReverseTable) {
  TableEngine engine({{0, "auto"}, {1, "zh"}, {2, "zh"}});
  EXPECT_EQ(engine.languageStringFromEnum(2), "zh");
  EXPECT_FALSE(engine.langEnumFromStringDict());
  EXPECT_EQ(engine.languageEnumFromString("zh"), 0u);
  EXPECT_EQ(engine.languageEnumFromString("auto"), 0u);
  EXPECT_EQ(engine.builds, 1);  // the forward table is kept
}

TEST(EngineBase, RepeatedLanguageLeavesNoTableAndIsTriedAgain) {
  TableEngine engine({{0, "auto"}, {1, "zh"}, {1, "cn"}});
  EXPECT_FALSE(engine.languages());
  EXPECT_EQ(engine.languageStringFromEnum(1), std::nullopt);
  EXPECT_EQ(engine.indexForLanguage(1), 0);
  EXPECT_GE(engine.builds, 2);
  // A table set later is taken.
  engine.setLangDict(MMOrderedDictionary::initWithKeysAndObjects({1u, "zh", nullptr}));
  EXPECT_EQ(engine.languageStringFromEnum(1), "zh");
}

TEST(EngineBase, AbstractOperationsRaise) {
  Translate bare;
  struct Case {
    std::function<void()> call;
    const char* reason;
  } cases[] = {
      {[&] { bare.identifier(); }, "You must override identifier in a subclass."},
      {[&] { bare.supportLanguagesDictionary(); }, "You must override supportLanguagesDictionary in a subclass."},
      {[&] { bare.translate("a", 0, 5, {}); }, "You must override translate:from:to:completion: in a subclass."},
      {[&] { bare.detect("a", {}); }, "You must override detect:completion: in a subclass."},
      {[&] { bare.audio("a", 0, {}); }, "You must override audio:from:completion: in a subclass."},
      {[&] { bare.ocr(nullptr, 0, 5, {}); }, "You must override ocr:from:to:completion: in a subclass."},
      {[&] { bare.ocrAndTranslate(nullptr, 0, 5, {}, {}); },
       "You must override ocrAndTranslate:from:to:ocrSuccess:completion: in a subclass."},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.reason;
    } catch (const TranslateInternalInconsistency& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
  // The further engines do not offer the display-name form.
  for (const auto& c : engines()) {
    if (std::string(c.name) == "baidu") continue;
    SCOPED_TRACE(c.name);
    auto engine = c.make();
    EXPECT_THROW(engine->translate("hello", std::string("英语"), {}), TranslateInternalInconsistency);
  }
}

TEST(Engines, AnswersWithoutARequest) {
  const std::string kType4 = TranslateError::errorWithType(TranslateErrorType::unsupportOperation).localizedDescription;
  for (const auto& c : engines()) {
    SCOPED_TRACE(c.name);
    auto engine = c.make();
    if (std::string(c.name) != "baidu") {
      auto empty = translateOf(*engine, "");
      ASSERT_TRUE(empty.called);
      EXPECT_EQ(empty.error->localizedDescription, "参数异常: 翻译的文本为空");
      auto text = translateOf(*engine, "hello");
      ASSERT_TRUE(text.called) << "translation of a text must complete";
      EXPECT_EQ(text.error->code, 4u);
      EXPECT_EQ(text.result, nullptr);
    }
    struct Seen {
      int calls = 0;
      std::optional<TranslateError> error;
    };
    auto detect = [&](const std::string& t) {
      Seen s;
      engine->detect(t, [&](TranslateLanguage l, Translate::Error e) { ++s.calls, s.error = e; EXPECT_EQ(l, 0u); });
      return s;
    };
    auto audio = [&](const std::string& t) {
      Seen s;
      engine->audio(t, 5, [&](std::optional<std::string> a, Translate::Error e) {
        ++s.calls, s.error = e; EXPECT_FALSE(a);
      });
      return s;
    };
    auto ocr = [&](ImagePtr image) {
      Seen s;
      engine->ocr(image, 0, 5, [&](Translate::OCRResultPtr r, Translate::Error e) {
        ++s.calls, s.error = e; EXPECT_FALSE(r);
      });
      return s;
    };
    auto expect = [](const Seen& s, uint64_t type, const std::string& description) {
      ASSERT_EQ(s.calls, 1);
      ASSERT_TRUE(s.error);
      EXPECT_EQ(s.error->code, type);
      EXPECT_EQ(s.error->localizedDescription, description);
    };
    expect(detect(""), 0, "参数异常: 识别语言的文本为空");
    expect(detect("hello"), 4, kType4);
    expect(audio(""), 0, "参数异常: 获取音频的文本为空");
    if (std::string(c.name) == "youdao") {
      expect(audio("hello"), 3, "不支持的语言: 有道翻译不支持获取该语言音频");
    } else {
      expect(audio("hello"), 4, kType4);
    }
    expect(ocr(nullptr), 0, "参数异常: 图片为空");
    expect(ocr(anImage()), 4, kType4);
    // OCR then translation: the OCR step's error ends it, no success step.
    for (bool withImage : {false, true}) {
      int successes = 0, completions = 0;
      std::optional<TranslateError> error;
      engine->ocrAndTranslate(
          withImage ? anImage() : nullptr, 0, 5, [&](Translate::OCRResultPtr, bool) { ++successes; },
          [&](Translate::OCRResultPtr o, Translate::ResultPtr r, Translate::Error e) {
            ++completions, error = e;
            EXPECT_FALSE(o);
            EXPECT_FALSE(r);
          });
      EXPECT_EQ(successes, 0);
      ASSERT_EQ(completions, 1);
      EXPECT_EQ(error->code, withImage ? 4u : 0u);
    }
  }
}

TEST(GoogleEngine, MainlandSwitchAndItsYoudaoEngine) {
  GoogleTranslate google;
  auto table = *google.supportLanguagesDictionary();
  google.setIsCN(true);
  EXPECT_EQ(google.identifier(), "google_cn");
  EXPECT_EQ(google.name(), "谷歌翻译(国内)");
  EXPECT_EQ(google.link(), "https://translate.google.cn");
  EXPECT_EQ(google.supportLanguagesDictionary()->sortedKeys(), table.sortedKeys());
  auto first = google.youdao();
  EXPECT_EQ(google.youdao(), first);

  // The OCR goes to the Youdao engine with the same arguments and completion.
  struct RecordingYoudao : YoudaoTranslate {
    void ocr(ImagePtr image, TranslateLanguage from, TranslateLanguage to, OCRCompletion completion) override {
      seen = {image, from, to};
      YoudaoTranslate::ocr(image, from, to, completion);
    }
    std::tuple<ImagePtr, TranslateLanguage, TranslateLanguage> seen;
  };
  auto youdao = std::make_shared<RecordingYoudao>();
  google.setYoudao(youdao);
  auto image = anImage();
  std::optional<TranslateError> error;
  google.ocr(image, 6, 1, [&](Translate::OCRResultPtr, Translate::Error e) { error = e; });
  EXPECT_EQ(youdao->seen, std::make_tuple(image, TranslateLanguage{6}, TranslateLanguage{1}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 4u);
}

// An engine whose OCR answers a fixed result and whose translation is recorded.
template <class Base>
struct ScriptedOcr : Base {
  void ocr(Translate::ImagePtr, TranslateLanguage, TranslateLanguage, Translate::OCRCompletion completion) override {
    if (pending) {
      held = completion;
      return;
    }
    completion(std::make_shared<OCRResult>(ocrResult), std::nullopt);
  }
  void translate(const std::string& text, TranslateLanguage from, TranslateLanguage to,
                 Translate::TranslateCompletion completion) override {
    translated.push_back(text);
    auto r = std::make_shared<TranslateResult>();
    r->text = text, r->from = from, r->to = to, r->normalResults = {"T:" + text};
    completion(r, std::nullopt);
  }
  OCRResult ocrResult;
  bool pending = false;
  Translate::OCRCompletion held;
  std::vector<std::string> translated;
};

TEST(YoudaoEngine, DirectOutputRule) {
  struct Case {
    TranslateLanguage requested, ocrTo;
    std::string merged;
    bool direct;
  } cases[] = {
      {0, 6, "こんにちは", true},       // any target, the OCR already translated
      {0, 5, "hello", false},            // one English word: translate for its entry
      {0, 5, "hello world", true},
      {0, 1, "你好", false},
      {6, 6, "こんにちは", true},
      {7, 6, "こんにちは", false},       // another target always translates
      {7, 6, "a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merged + " to " + std::to_string(c.requested));
    OCRResult ocr;
    ocr.to = c.ocrTo;
    ocr.mergedText = c.merged;
    EXPECT_EQ(YoudaoTranslate::outputsDirectly(ocr, c.requested), c.direct);
  }
}

TEST(YoudaoEngine, DirectOutputBuildsTheResultFromTheOcr) {
  auto engine = std::make_shared<ScriptedOcr<YoudaoTranslate>>();
  engine->ocrResult.from = 5;
  engine->ocrResult.to = 1;
  engine->ocrResult.mergedText = "good morning & bye";
  engine->ocrResult.texts = {{"good morning", "早上好"}, {"&", ""}, {"bye", "再见"}};
  engine->ocrResult.raw = json{{"id", 1}};
  std::vector<bool> willTranslate;
  Translate::ResultPtr result;
  engine->ocrAndTranslate(anImage(), 0, 0, [&](Translate::OCRResultPtr, bool t) { willTranslate.push_back(t); },
                          [&](Translate::OCRResultPtr, Translate::ResultPtr r, Translate::Error) { result = r; });
  EXPECT_EQ(willTranslate, std::vector<bool>{false});
  EXPECT_TRUE(engine->translated.empty());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "good morning & bye");
  EXPECT_EQ(result->link, "https://fanyi.youdao.com/translate?i=good+morning+%26+bye");
  EXPECT_EQ(result->normalResults, (std::vector<std::string>{"早上好", "再见"}));
  EXPECT_EQ(result->from, 5u);
  EXPECT_EQ(result->to, 1u);
  EXPECT_EQ(result->raw, (json{{"id", 1}}));
}

TEST(EngineBase, OcrThenTranslateAndTheEngineHeldWeakly) {
  auto engine = std::make_shared<ScriptedOcr<BaiduTranslate>>();
  engine->ocrResult.mergedText = "hello";
  std::vector<bool> willTranslate;
  Translate::OCRResultPtr ocr;
  Translate::ResultPtr result;
  auto success = [&](Translate::OCRResultPtr, bool t) { willTranslate.push_back(t); };
  auto done = [&](Translate::OCRResultPtr o, Translate::ResultPtr r, Translate::Error) { ocr = o, result = r; };
  engine->ocrAndTranslate(anImage(), 5, 1, success, done);
  EXPECT_EQ(willTranslate, std::vector<bool>{true});
  EXPECT_EQ(engine->translated, std::vector<std::string>{"hello"});
  ASSERT_TRUE(result && ocr);
  EXPECT_EQ(result->normalResults, std::vector<std::string>{"T:hello"});
  EXPECT_EQ(result->from, 5u);
  EXPECT_EQ(result->to, 1u);

  // The flow does not keep the engine alive: once it is gone nothing is translated.
  engine->pending = true;
  result.reset();
  engine->ocrAndTranslate(anImage(), 5, 1, success, done);
  auto held = engine->held;
  std::weak_ptr<Translate> weak = engine;
  engine.reset();
  EXPECT_TRUE(weak.expired());
  held(std::make_shared<OCRResult>(), std::nullopt);
  EXPECT_FALSE(result);
}

}  // namespace

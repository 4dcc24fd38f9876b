// Where the speech recognizer finds its model: the packaged English one, or a folder
// of one's own for its language; an incomplete folder is logged once and passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/audio/speech_recognizer.h"
#include "platform/settings.h"
#include "tests/support/test_env.h"

using namespace platform;

namespace {

const std::filesystem::path kPackaged = "/usr/share/pocketsphinx/model/en-us";

class SpeechModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    SpeechRecognizer::resetForTesting();
    SpeechRecognizer::setBackend(nullptr);
    if (!std::filesystem::exists(kPackaged / "en-us" / "mdef")) GTEST_SKIP() << "pocketsphinx-en-us is not installed";
  }
  void TearDown() override {
    SpeechRecognizer::resetForTesting();
    Settings::shared().setForTesting(json::object());
  }
  // A folder of one's own, made of the packaged model's files.
  std::filesystem::path ownModel(bool complete) {
    const auto dir = testenv::home() / (complete ? "own" : "partial");
    std::filesystem::create_directories(dir);
    std::filesystem::create_directory_symlink(kPackaged / "en-us", dir / "acoustic-model");
    std::filesystem::create_symlink(kPackaged / "en-us.lm.bin", dir / "language-model.lm.bin");
    if (complete) std::filesystem::create_symlink(kPackaged / "cmudict-en-us.dict", dir / "dictionary.dict");
    return dir;
  }
};

}  // namespace

TEST_F(SpeechModelTest, ThePackagedModelServesEnglishAndAFolderOfOnesOwnItsLanguage) {
  const auto own = ownModel(true);
  Settings::shared().setForTesting({{"speech", {{"modelPath", own.string()}, {"modelLanguage", "de_DE"}}}});
  struct Case {
    const char* locale;
    std::optional<std::filesystem::path> acoustic;
  };
  const Case cases[] = {{"en_us", kPackaged / "en-us"},
                        {"EN-US", kPackaged / "en-us"},
                        {"de-DE", own / "acoustic-model"},
                        {"de_de", own / "acoustic-model"},
                        {"fr_fr", std::nullopt},
                        {"mandarin", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto model = SpeechRecognizer::modelForLocale(c.locale);
    ASSERT_EQ(model.has_value(), c.acoustic.has_value());
    EXPECT_EQ(SpeechRecognizer::isAvailableForLocale(c.locale), c.acoustic.has_value());
    if (model) {
      EXPECT_EQ(model->acousticModel, *c.acoustic);
    }
  }
}

TEST_F(SpeechModelTest, AnIncompleteFolderIsLoggedOnceAndThePackagedModelTakesOver) {
  const auto partial = ownModel(false);
  Settings::shared().setForTesting({{"speech", {{"modelPath", partial.string()}}}});  // for en-US
  testenv::clearLog();
  for (int i = 0; i < 3; ++i) {
    const auto model = SpeechRecognizer::modelForLocale("en_us");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->acousticModel, kPackaged / "en-us");
  }
  size_t lines = 0;
  for (const auto& m : testenv::logMessages())
    lines += m.find("incomplete") != std::string::npos && m.find("dictionary.dict") != std::string::npos;
  EXPECT_EQ(lines, 1u);
}

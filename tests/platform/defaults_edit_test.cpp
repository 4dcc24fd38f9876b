// The preferences file edited while the program runs: editors and shells that save
// in place (truncate, then write) leave it empty or half-written for a moment, and
// nothing of the preferences may be lost to a read in that moment. Deep JSON in the
// files is refused with one clear error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/json.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/user_defaults.h"
#include "tests/support/test_env.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Saves in place as `cat > file` does: the same inode, truncated, then written.
void saveInPlace(const fs::path& file, const std::string& text, size_t chunk = 0) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  if (chunk == 0) chunk = text.size();
  for (size_t at = 0; at < text.size(); at += chunk) {
    const size_t n = std::min(chunk, text.size() - at);
    ASSERT_EQ(::write(fd, text.data() + at, n), static_cast<ssize_t>(n));
  }
  ::close(fd);
}

std::vector<std::string> asideCopies(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(e.path().filename());
  return out;
}

// About 2 KB of preferences, as a user's file with the privacy consent among them.
json preferences(int round) {
  json j = json::object();
  j["privateStatus"] = true;
  j["round"] = round;
  for (int i = 0; i < 66; ++i) j["key" + std::to_string(i)] = "value number " + std::to_string(i);
  return j;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

class DefaultsEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetPlatform();
    testenv::clearLog();
  }
  UserDefaults& d = UserDefaults::standard();
};

TEST_F(DefaultsEdit, InPlaceSavesAgainstAFastReaderLoseNothing) {
  d.setString("seed", "1");
  const fs::path file = d.path();
  ASSERT_TRUE(AppPaths::writeFileAtomically(file, preferences(0).dump(2)));
  ASSERT_EQ(d.integerForKey("round"), 0);
  ASSERT_GE(preferences(0).dump(2).size(), 2000u);

  constexpr int kSaves = 100;
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 1; i <= kSaves; ++i) {
      // Half the saves land in two writes, so a reader also meets a half-written file.
      saveInPlace(file, preferences(i).dump(2), i % 2 ? 0 : 700);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
  });
  // The reader runs as fast as it can for as long as the editor does (bounded).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t reads = 0, lost = 0;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    ++reads;
    const json all = d.dictionaryRepresentation();
    if (!all.contains("privateStatus") || !all.contains("key65")) ++lost;
  }
  editor.join();
  ASSERT_TRUE(done);
  EXPECT_GT(reads, 1000u);
  EXPECT_EQ(lost, 0u) << "reads that met no preferences";
  EXPECT_EQ(asideCopies(file.parent_path()), std::vector<std::string>{});
  EXPECT_EQ(d.integerForKey("round"), kSaves) << "the last save is read";
  // A write of ours after the edits keeps every key of the user's file.
  d.setString("later", "x");
  d.resetForTesting();
  EXPECT_TRUE(d.boolForKey("privateStatus"));
  EXPECT_EQ(d.stringForKey("key65"), "value number 65");
  EXPECT_EQ(d.integerForKey("round"), kSaves);
  EXPECT_EQ(d.stringForKey("later"), "x");
}

TEST_F(DefaultsEdit, ABrokenEditKeepsTheValuesAndIsReadAgainOnceStable) {
  d.setString("mine", "a");
  const fs::path file = d.path();
  struct Case {
    const char* name;
    std::string text;
    const char* says;  // once the file has stayed the same for a moment
  };
  const Case cases[] = {
      {"truncated", "", "is empty"},
      {"half written", R"({"mine": "a", "edi)", "changed but is unreadable (not valid JSON)"},
      {"a list", R"(["mine"])", "changed but is unreadable (not an object)"},
      {"deep", "{\"x\": " + nested(100) + "}", "changed but is unreadable (nested deeper than 64 levels)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::clearLog();
    saveInPlace(file, c.text);
    EXPECT_EQ(d.stringForKey("mine"), "a");
    EXPECT_TRUE(testenv::logMessages().empty()) << "a moment's state is not an error";
    testenv::advance(0.6);
    EXPECT_EQ(d.stringForKey("mine"), "a");
    EXPECT_EQ(d.stringForKey("mine"), "a");
    ASSERT_EQ(testenv::logMessages().size(), 1u) << "logged once";
    EXPECT_TRUE(testenv::logContains(c.says)) << testenv::logMessages()[0];
    // The editor's next save is read at once.
    saveInPlace(file, R"({"mine": "b"})");
    EXPECT_EQ(d.stringForKey("mine"), "b");
    d.setString("mine", "a");
  }
  EXPECT_EQ(asideCopies(file.parent_path()), std::vector<std::string>{});
}

TEST_F(DefaultsEdit, AnEmptyFileAtStartIsNoPreferencesAndStaysInPlace) {
  const fs::path file = d.path();
  fs::create_directories(file.parent_path());
  std::ofstream(file).close();
  d.resetForTesting();
  EXPECT_EQ(d.dictionaryRepresentation(), json::object());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(asideCopies(file.parent_path()), std::vector<std::string>{});
  saveInPlace(file, R"({"edited": 1})");
  EXPECT_EQ(d.integerForKey("edited"), 1);
}

TEST_F(DefaultsEdit, BrokenFilesMovedAsideInOneSecondKeepEveryCopy) {
  const fs::path file = d.path();
  fs::create_directories(file.parent_path());
  const std::string texts[] = {"{1", "{2", "{3"};
  for (const auto& t : texts) {
    std::ofstream(file, std::ios::trunc) << t;
    d.resetForTesting();
    EXPECT_EQ(d.dictionaryRepresentation(), json::object());
  }
  auto copies = asideCopies(file.parent_path());
  std::set<std::string> kept;
  for (const auto& name : copies) {
    std::string text;
    ASSERT_TRUE(AppPaths::readFile(file.parent_path() / name, text));
    kept.insert(text);
  }
  // Within one second unless the clock turned over between them: three names in all.
  EXPECT_EQ(copies.size(), 3u);
  EXPECT_EQ(kept, (std::set<std::string>{"{1", "{2", "{3"}));
}

TEST_F(DefaultsEdit, DeepFilesAreRefusedWithOneClearError) {
  const fs::path dir = d.path().parent_path();
  fs::create_directories(dir);
  // Deep enough to overflow the stack of a recursive parser, copy or dump.
  const std::string deep = "{\"dictation\": " + nested(200000) + "}";

  std::ofstream(d.path(), std::ios::trunc) << deep;
  d.resetForTesting();
  EXPECT_EQ(d.dictionaryRepresentation(), json::object());
  d.setString("first", "write");  // an indented dump of the deep value would have crashed
  d.resetForTesting();
  EXPECT_EQ(d.stringForKey("first"), "write");
  ASSERT_EQ(testenv::logMessages().size(), 1u);
  EXPECT_TRUE(testenv::logContains("is unreadable (nested deeper than 64 levels); moved aside"));

  testenv::clearLog();
  std::ofstream(dir / "orvane.json", std::ios::trunc) << deep;
  ::chmod((dir / "orvane.json").c_str(), 0600);
  Settings::shared().reload();
  EXPECT_TRUE(Settings::shared().value("dictation").is_null());
  ASSERT_EQ(testenv::logMessages().size(), 1u);
  EXPECT_TRUE(testenv::logContains("is not a JSON object (nested deeper than 64 levels); using no settings"));
  fs::remove(dir / "orvane.json");
  Settings::shared().reload();
}

TEST(JsonDepth, TheLimitHoldsForEveryShapeAndOnlyOutsideTexts) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"64 lists", nested(64), true},
      {"65 lists", nested(65), false},
      {"64 objects", [] {
         std::string s;
         for (int i = 0; i < 63; ++i) s += "{\"a\":";
         s += "{}";
         for (int i = 0; i < 63; ++i) s += "}";
         return s;
       }(), true},
      {"65 mixed", "{\"a\":" + nested(64) + "}", false},
      {"brackets in a text", "[\"" + std::string(1000, '[') + "\"]", true},
      {"an escaped quote in a text", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {"deep but not closed", std::string(100000, '['), false},
      {"wide, not deep", "[" + [] {
         std::string s;
         for (int i = 0; i < 5000; ++i) s += (i ? "," : "") + nested(3);
         return s;
       }() + "]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(parseJson(c.text, &why).has_value(), c.parses) << why;
  }
  std::string why;
  EXPECT_FALSE(parseJson(nested(65), &why));
  EXPECT_EQ(why, "nested deeper than 64 levels");
}

#include "foundation/WLSanboxFileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::string s;
  platform::AppPaths::readFile(p, s);
  return s;
}

void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

class DocumentsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
    fs::remove_all(documents);
    testenv::clearLog();
  }
  fs::path documents = testenv::home() / "Documents";
  fs::path audio = documents / "Audio";
  WLSanboxFileManager& files = WLSanboxFileManager::sharedManager();
};

TEST_F(DocumentsFiles, FirstPathRequestCreatesTheAudioFolderOnce) {
  EXPECT_EQ(files.getSanboxDocumentPath(), documents.string());
  auto path = files.getAFilePathBasedOnAFileName("2024-01-01 10:00:00.wav");
  EXPECT_EQ(path, (audio / "2024-01-01 10:00:00.wav").string());
  EXPECT_TRUE(fs::is_directory(audio));
  EXPECT_EQ(testenv::logMessages(), std::vector<std::string>{"Audio folder created successfully."});
  testenv::clearLog();
  files.getAFilePathBasedOnAFileName("fw.bin");
  EXPECT_TRUE(testenv::logMessages().empty());
}

TEST_F(DocumentsFiles, NamesThatLeaveTheFolderAreRefused) {
  for (const char* name : {"", "/etc/passwd", "../x", "a/b", "..", "x..y"}) {
    EXPECT_FALSE(files.getAFilePathBasedOnAFileName(name)) << name;
  }
  EXPECT_FALSE(fs::exists(audio));
}

TEST_F(DocumentsFiles, HandlesReplaceOrAppend) {
  auto path = *files.getAFilePathBasedOnAFileName("rec.wav");
  {
    auto h = files.createFileHandleWithPath(path, false);
    ASSERT_TRUE(h);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Recordings and their folders are the user's alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (auto dir = fs::path(path).parent_path(); dir != testenv::home(); dir = dir.parent_path()) {
      struct stat folder {};
      ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 0777, 0700u) << dir;
    }
    EXPECT_EQ(st.st_size, 0);
    ASSERT_TRUE(h->writeData(std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  {
    auto h = files.createFileHandleWithPath(path, true);
    ASSERT_TRUE(h);
    h->writeData(std::vector<uint8_t>{'+'});
  }
  EXPECT_EQ(readAll(path), "old+");
  {
    auto h = files.createFileHandleWithPath(path, false);
    ASSERT_TRUE(h);
    h->writeData(std::vector<uint8_t>{'n', 'e', 'w'});
  }
  EXPECT_EQ(readAll(path), "new");
  EXPECT_FALSE(files.createFileHandleWithPath("", false));
  EXPECT_FALSE(files.createFileHandleWithPath((documents / "no" / "such" / "dir" / "f").string(), true));

  // A file elsewhere is never removed to be replaced.
  auto outside = documents / "HRBSqliteDataBase.sqlite";
  writeFile(outside, "data");
  EXPECT_FALSE(files.createFileHandleWithPath(outside.string(), false));
  EXPECT_EQ(readAll(outside), "data");
}

TEST_F(DocumentsFiles, ListingAndMeasuring) {
  EXPECT_FALSE(files.getAllFileNamesInDocument());
  EXPECT_EQ(files.getCacheSizeInDocument(), "0.00 M");
  writeFile(audio / "big.bin", std::string(1048576, 'x'));
  fs::create_directories(documents / "Log");
  auto names = *files.getAllFileNamesInDocument();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Audio", "Log"}));
  EXPECT_EQ(files.getCacheSizeInDocument(), "1.00 M");
  writeFile(documents / "Log" / "a.log", std::string(524288, 'y'));
  EXPECT_EQ(files.getCacheSizeInDocument(), "1.50 M");
}

TEST_F(DocumentsFiles, ClearingTouchesOnlyTheAudioFolder) {
  writeFile(audio / "a.wav", "a");
  writeFile(audio / "sub" / "b.wav", "b");
  writeFile(documents / "Log" / "x.log", "log");
  writeFile(documents / "HRBSqliteDataBase.sqlite", "db");
  EXPECT_TRUE(files.clearCacheInDocument());
  EXPECT_TRUE(fs::is_directory(audio));
  EXPECT_TRUE(fs::is_empty(audio));
  EXPECT_TRUE(fs::exists(documents / "Log" / "x.log"));
  EXPECT_TRUE(fs::exists(documents / "HRBSqliteDataBase.sqlite"));
}

TEST_F(DocumentsFiles, DeletingSingleFiles) {
  auto missing = (audio / "gone.wav").string();
  EXPECT_FALSE(files.deleteFileWithFilePath(missing));
  EXPECT_TRUE(testenv::logContains("文件不存在:" + missing));

  writeFile(audio / "a.wav", "a");
  EXPECT_TRUE(files.deleteFileWithFilePath((audio / "a.wav").string()));
  EXPECT_TRUE(testenv::logContains("删除文件成功"));
  EXPECT_FALSE(fs::exists(audio / "a.wav"));

  // Outside the folder, by a climbing path or through a link: nothing is removed.
  writeFile(documents / "keep.txt", "k");
  fs::create_directories(testenv::home() / "elsewhere");
  writeFile(testenv::home() / "elsewhere" / "f", "f");
  fs::create_directory_symlink(testenv::home() / "elsewhere", audio / "link");
  for (auto p : {documents / "keep.txt", audio / ".." / "keep.txt", audio, audio / "link" / "f"}) {
    SCOPED_TRACE(p.string());
    EXPECT_FALSE(files.deleteFileWithFilePath(p.string()));
  }
  EXPECT_TRUE(fs::exists(documents / "keep.txt"));
  EXPECT_TRUE(fs::exists(testenv::home() / "elsewhere" / "f"));
  // The link itself is inside; removing it leaves its target.
  EXPECT_TRUE(files.deleteFileWithFilePath((audio / "link").string()));
  EXPECT_TRUE(fs::exists(testenv::home() / "elsewhere" / "f"));
}

}  // namespace

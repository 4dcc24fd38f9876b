// Questions answered by a fresh process of the test program itself.
#include "platform/child_question.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/log.h"

namespace {

namespace child = platform::child_question;
using namespace std::chrono_literals;

std::mutex& sharedLock() {
  static std::mutex lock;
  return lock;
}

const bool kAdded = [] {
  child::add("join", [](const child::Arguments& arguments) {
    std::string all;
    for (const auto& a : arguments) all += "[" + a + "]";
    WL_LOG("a log line is not part of the answer");
    return all;
  });
  // Takes a lock that a thread of the asking process holds while it asks.
  child::add("lock", [](const child::Arguments&) {
    std::lock_guard<std::mutex> lock(sharedLock());
    return std::string("locked");
  });
  child::add("descriptors", [](const child::Arguments&) {
    std::string open;
    if (DIR* dir = opendir("/proc/self/fd")) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir)) open += std::string(entry->d_name) + " ";
      closedir(dir);
    }
    return open;
  });
  child::add("hang", [](const child::Arguments&) -> std::string {
    for (;;) pause();
  });
  child::add("crash", [](const child::Arguments&) -> std::string { std::abort(); });
  return true;
}();

TEST(ChildQuestion, TheAnswerComesFromAFreshProcessWithTheArgumentsAsGiven) {
  ASSERT_TRUE(child::canAsk());
  EXPECT_EQ(child::ask("join", {"a b", "", "--help", "ü"}, 10s), "[a b][][--help][ü]");
  EXPECT_EQ(child::ask("join", {}, 10s), "");

  // A lock held here at the moment of asking is free in the child.
  std::unique_lock<std::mutex> holder(sharedLock());
  EXPECT_EQ(child::ask("lock", {}, 10s), "locked");
}

TEST(ChildQuestion, TheChildHoldsOnlyItsStandardStreams) {
  int ours[2];
  ASSERT_EQ(pipe(ours), 0);  // inheritable: not close-on-exec
  const auto open = child::ask("descriptors", {}, 10s);
  close(ours[0]);
  close(ours[1]);
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, "0 1 2 ");
}

TEST(ChildQuestion, NoAnswerWhenTheChildFailsHangsOrTheQuestionIsUnknown) {
  EXPECT_FALSE(child::ask("crash", {}, 10s));
  EXPECT_FALSE(child::ask("no such question", {}, 10s));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(child::ask("hang", {}, 300ms));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s) << "the child is ended at the time-out";
}

}  // namespace

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "platform/crypto.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "tests/support/test_env.h"

using namespace platform;

TEST(LogTest, LineFormatCarriesTheTimeOfWritingFunctionAndLine) {
  std::vector<std::string> captured;
  log::setSink([&](const std::string& line, const std::string&) { captured.push_back(line); });
  WL_LOG("value %d", 42);
  testenv::advance(40 * 86400.0);  // the time of writing, not of building
  [&] { WL_LOG("in a lambda"); }();
  auto nested = [&] { return [&] { WL_LOG("nested"); }; };
  nested()();
  testenv::captureLog();
  ASSERT_EQ(captured.size(), 3u);
  const std::regex form(R"(\[([A-Z][a-z]{2} [ 0-9]{2} \d{4} \d{2}:\d{2}:\d{2})\] TestBody \[第\d+行\] (.*)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(captured[0], m, form)) << captured[0];
  EXPECT_EQ(m[2], "value 42");
  ASSERT_TRUE(std::regex_match(captured[1], m, form)) << captured[1];
  EXPECT_EQ(m[1], log::lineTime(Clock::unixNow()));
  EXPECT_TRUE(std::regex_match(captured[2], form)) << captured[2];
}

TEST(LogTest, LineTimeAndFunctionNames) {
  const char* oldTz = getenv("TZ");
  const std::string kept = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(log::lineTime(1700000000), "Nov 14 2023 22:13:20");
  EXPECT_EQ(log::lineTime(1699000000), "Nov  3 2023 08:26:40");  // the day padded as the build time was
  if (oldTz) setenv("TZ", kept.c_str(), 1);
  else unsetenv("TZ");
  tzset();

  const struct {
    const char* function;
    const char* pretty;
    const char* want;
  } kCases[] = {
      {"beginAsr", "void AudioMonitorServiceManger::beginAsr()", "beginAsr"},
      {"operator()", "WLiFlyWebApiAsrService::beginAsrRecognition()::<lambda()>", "beginAsrRecognition"},
      {"operator()", "void ns::A::run(std::function<void(int)>)::<lambda(int)>::<lambda()>", "run"},
      {"operator()", "auto A::open(int) const::(anonymous class)::operator()() const", "open"},
      {"operator()", "auto A::open(int)::(anonymous class)::operator()() const", "open"},
      {"operator()", "<lambda()>", "operator()"},  // no enclosing function
      {"operator()", "bool Matcher::operator()(int) const", "operator()"},  // a real call operator
  };
  for (const auto& c : kCases) EXPECT_EQ(log::functionName(c.function, c.pretty), c.want) << c.pretty;
}

TEST(LogTest, RedirectCreatesTheFileWithItsHeading) {
  double t = 1700000000;
  auto path = log::redirectToDocuments(t, /*redirectStreams=*/false);
  ASSERT_TRUE(path);
  EXPECT_EQ(std::filesystem::path(*path).parent_path(), AppPaths::documents() / "Log");
  EXPECT_EQ(std::filesystem::path(*path).filename().string(), log::fileNameForStart(t));
  std::string text;
  ASSERT_TRUE(AppPaths::readFile(*path, text));
  if (text.rfind("macOS 日志\n\n", 0) != 0) ADD_FAILURE() << text.substr(0, 40);
  // A second start in the same second appends without a second heading.
  log::redirectToDocuments(t, false);
  AppPaths::readFile(*path, text);
  EXPECT_EQ(text.find("macOS 日志", 1), std::string::npos);
  EXPECT_EQ(log::filePath(), *path);
}

TEST(CryptoTest, KnownVectors) {
  EXPECT_EQ(crypto::toHexLower(crypto::md5(crypto::bytesOf(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(crypto::toHexLower(crypto::sha256(crypto::bytesOf("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(crypto::toHexLower(crypto::hmacSha256(crypto::bytesOf("Jefe"), crypto::bytesOf("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// From now on the kernel refuses this process random bytes (getrandom fails with EIO).
void failRandomSource() {
  sock_filter refuse[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof refuse / sizeof refuse[0]), refuse};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "cannot install the filter\n");
    std::exit(0);
  }
}

TEST(CryptoTest, RandomBytesAreFilledAndAFailingSourceStopsTheProcess) {
  const auto a = crypto::randomBytes(32), b = crypto::randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, crypto::Bytes(32, 0));
  EXPECT_TRUE(crypto::randomBytes(0).empty());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        log::setSink([](const std::string&, const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
        failRandomSource();
        auto bytes = crypto::randomBytes(16);
        // Reached only when the failure went unnoticed.
        std::fprintf(stderr, "got %zu bytes\n", bytes.size());
        std::exit(0);
      },
      "the random source failed");
}

TEST(CryptoTest, Base64RoundTripAndStrictDecoding) {
  struct Case { const char* plain; const char* coded; };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(crypto::base64Encode(crypto::bytesOf(c.plain)), c.coded);
    auto back = crypto::base64Decode(c.coded);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), c.plain);
  }
  // Every byte value at every position of a group, through the decoder and back.
  crypto::Bytes all;
  for (int shift = 0; shift < 3; ++shift)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b * 7 + shift));
  for (size_t n : {all.size(), all.size() - 1, all.size() - 2}) {
    const crypto::Bytes part(all.begin(), all.begin() + n);
    const auto coded = crypto::base64Encode(part);
    EXPECT_EQ(coded.size(), crypto::base64Size(n));
    EXPECT_EQ(crypto::base64Decode(coded), part) << n;
  }
  for (const char* bad : {"Zg=", "Zm9v\n", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(crypto::base64Decode(bad));
  }
}

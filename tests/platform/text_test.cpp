#include <gtest/gtest.h>

#include "platform/text.h"

using platform::asciiLower;
using platform::percentEncode;

TEST(Text, AsciiLowerLeavesEveryOtherByte) {
  EXPECT_EQ(asciiLower("HTTPS://Host.EXAMPLE/Path?Q=Ab"), "https://host.example/path?q=ab");
  EXPECT_EQ(asciiLower("@[`{ 09"), "@[`{ 09");  // the neighbours of A-Z and a-z
  EXPECT_EQ(asciiLower("ÄÖ zh-HANT"), "ÄÖ zh-hant");  // UTF-8 bytes untouched
  EXPECT_EQ(asciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(Text, PercentEncodeKeepsUnreservedAndTheCallersSet) {
  struct Case { const char* name; std::string text; std::string keep; std::string want; };
  const Case cases[] = {
      {"unreserved stay", "AZaz09-._~", "", "AZaz09-._~"},
      {"reserved and space", "a b&c=d/e?f#g%h+i", "", "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi"},
      {"upper-case hex, UTF-8 by byte", "你", "", "%E4%BD%A0"},
      {"control bytes and DEL", std::string("\x01\x7f\xff", 3), "", "%01%7F%FF"},
      {"NUL is encoded even when keep is empty", std::string("a\0b", 3), "", "a%00b"},
      {"a query keeps its delimiters", "wss://h/v2?x=a b&y=1", "!$&'()*+,/:;=?@", "wss://h/v2?x=a%20b&y=1"},
      {"address keeps % and #", "https://h/a%20b#top c", "!$&'()*+,/:;=?@%#", "https://h/a%20b#top%20c"},
      {"keep never widens past its bytes", "a,b;c", ",", "a,b%3Bc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percentEncode(c.text, c.keep), c.want);
  }
}

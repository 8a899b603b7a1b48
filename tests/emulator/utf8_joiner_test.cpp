// The console's UTF-8, however the program's writes split it.
#include "emulator/utf8_joiner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw::emulator {
namespace {

// Every character of 1 to 4 bytes, fed a byte at a time and at every split of two writes, comes
// out whole and once.
TEST(Utf8Joiner, ACharacterSplitAcrossWritesReachesTheConsoleWhole) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a, é, €, U+1F600, z
  const std::u16string expected = u"a\u00E9\u20AC\U0001F600z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    Utf8Joiner joiner;
    std::u16string out = joiner.Take(text.substr(0, cut));
    out += joiner.Take(text.substr(cut));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(joiner.Finish(), u"");
  }
  Utf8Joiner bytewise;
  std::u16string out;
  for (const char byte : text) out += bytewise.Take(std::string(1, byte));
  EXPECT_EQ(out, expected);
}

// What is not UTF-8 is not held back waiting for bytes that cannot complete it.
TEST(Utf8Joiner, BytesThatCannotBeWholeAreNotKeptBack) {
  struct Case {
    std::string bytes;
    std::u16string now;
    std::u16string atTheEnd;
  };
  const Case cases[] = {
      {"ok\xE2\x82", u"ok", u"\uFFFD\uFFFD"},  // cut short by the end of the run, a mark a byte
      {"\x80", u"\uFFFD", u""},                // a stray continuation byte
      {"\xC0", u"\uFFFD", u""},                // a byte that leads nothing
      {"\xE2\x82\xACx\xE2", u"\u20ACx", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Utf8Joiner joiner;
    EXPECT_EQ(joiner.Take(c.bytes), c.now);
    EXPECT_EQ(joiner.Finish(), c.atTheEnd);
  }
}

}  // namespace
}  // namespace fw::emulator

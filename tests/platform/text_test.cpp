// Wide text helpers: UTF-8 and UTF-16 conversions, the platform's case rule, terminated buffers.
#include "platform/host/text.h"

#include <gtest/gtest.h>

#include <string>

namespace fw {
namespace {

TEST(TextTest, Utf8ToUtf16) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"ascii", "NOR1:", u"NOR1:"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"truncated sequence: one replacement per byte",
       "\xE2\x82"
       "A",
       u"\uFFFD\uFFFDA"},
      {"sequence cut by the end", "x\xE2\x82", u"x\uFFFD\uFFFD"},
      {"overlong form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"zero byte kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected) << c.name;
}

TEST(TextTest, Utf16ToUtf8) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string expected;
  } cases[] = {
      {"ascii", u"\\NANDFlash\\lan1", "\\NANDFlash\\lan1"},
      {"latin-1 and beyond", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high surrogate", std::u16string{u'a', char16_t{0xD800}, u'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", std::u16string{char16_t{0xDC00}}, "\xEF\xBF\xBD"},
      {"high surrogate at the end", std::u16string{u'a', char16_t{0xDBFF}}, "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.expected) << c.name;
}

TEST(TextTest, EightBitTextIsLatin1) {
  EXPECT_EQ(Widen("\xE9t\xFF"), (std::u16string{0xE9, u't', 0xFF}));
  EXPECT_EQ(Latin1ToUtf8("Y/N \xE9"), "Y/N \xC3\xA9");
}

TEST(TextTest, CaseRule) {
  const struct {
    std::u16string a;
    std::u16string b;
    bool equal;
  } cases[] = {
      {u"Firmware", u"FIRMWARE", true},
      {u"driver", u"DRIVER", true},
      {u"Drivers\\BuiltIn", u"DRIVERS\\BUILTIN", true},
      {u"\u00E9", u"\u00C9", true},   // Latin-1 letters fold too
      {u"\u00F7", u"\u00D7", false},  // division and multiplication signs are no pair
      {u"\u00FF", u"\u00DF", false},  // y with diaeresis has no Latin-1 capital
      {u"[", u"{", false},            // 0x5B and 0x7B are not letters
      {u"@", u"`", false},
      {u"NOR1:", u"NOR1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal)
        << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
    EXPECT_EQ(EqualsIgnoreCase(c.b, c.a), c.equal);
  }
}

TEST(TextTest, TerminatedTextStopsAtZeroOrCapacity) {
  const char16_t buffer[6] = {u'a', u'b', 0, u'c', u'd', u'e'};
  EXPECT_EQ(TerminatedText(buffer, 6), u"ab");
  const char16_t full[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(TerminatedText(full, 3), u"xyz");  // no zero within the capacity: never read past it
  EXPECT_EQ(TerminatedText(full, 0), u"");
}

TEST(TextTest, ViewsCompareByContentAndCutWithinTheirBounds) {
  const std::u16string text = u"NOR1:";
  const TextView view(text);
  EXPECT_EQ(view.data(), text.data());  // a view, not a copy
  EXPECT_TRUE(view == u"NOR1:");
  EXPECT_FALSE(view == u"NOR1");  // a prefix is not equal
  EXPECT_FALSE(view == u"NOR1:x");
  // The empty view equals the empty literal: the comparison is the point here.
  EXPECT_TRUE(TextView() == u"");  // NOLINT(readability-container-size-empty)
  EXPECT_EQ(view.substr(3), u"1:");
  EXPECT_EQ(view.substr(3, 1), u"1");
  EXPECT_EQ(view.substr(4, 99), u":");      // a count past the end stops at the end
  EXPECT_TRUE(view.substr(9).empty());      // so does a start past it
  EXPECT_EQ(TextView(u"a\0b").size(), 1u);  // a literal ends at its first zero
  const char16_t withZero[] = {u'a', 0, u'b'};
  EXPECT_EQ(TextView(withZero, 3).size(), 3u);  // a length given is taken as it stands
  EXPECT_EQ(ByteTextView("Y\n").size(), 2u);
  EXPECT_EQ(ByteTextView(static_cast<const char*>(nullptr)).size(), 0u);
}

TEST(TextTest, EscapeForMessageKeepsUtf8AndShowsEverythingElseAsHex) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain \"text\" \xC3\xA9", "plain \"text\" \xC3\xA9"},  // UTF-8 stays as it is
      {"a\nb\rc\x1B[0m\x7F", "a\\x0ab\\x0dc\\x1b[0m\\x7f"},    // one line, no terminal codes
      {"\xFF\xFE", "\\xff\\xfe"},                              // not UTF-8
      {"\xE2\x82", "\\xe2\\x82"},                              // a cut sequence
      {"\xC0\xAF", "\\xc0\\xaf"},                              // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForMessage(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace fw

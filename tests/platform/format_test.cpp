// The message formatter: the printf subset the messages use, with values never taken as formats.
#include "platform/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fw {
namespace {

struct FormatCase {
  const char* name;
  std::u16string_view format;
  std::vector<FormatArg> args;
  std::u16string_view expected;
};

std::u16string FormatVector(std::u16string_view format, const std::vector<FormatArg>& args) {
  return Format(format, args.data(), args.size());
}

TEST(FormatTest, Conversions) {
  const FormatCase cases[] = {
      {"plain text", u"Reboot...\r\n", {}, u"Reboot...\r\n"},
      {"decimal", u"block %d\r\n", {std::int32_t{1234}}, u"block 1234\r\n"},
      {"negative", u"%d", {std::int32_t{-7}}, u"-7"},
      {"width pads on the left", u"\t\t%3d%%\r", {std::int32_t{5}}, u"\t\t  5%\r"},
      {"width never cuts", u"%3d", {std::int32_t{1000}}, u"1000"},
      {"progress in tenths",
       u"\t\t%3d.%d%%\r",
       {std::int32_t{99}, std::int32_t{7}},
       u"\t\t 99.7%\r"},
      {"character", u"%c%c", {char16_t{u'V'}, std::int32_t{0x31}}, u"V1"},
      {"text", u"Current Version is %s\n", {u"V1.1"}, u"Current Version is V1.1\n"},
      {"text with width", u"[%5s]", {u"ab"}, u"[   ab]"},
      {"value holding conversions is not a format",
       u"%s=%s\n",
       {u"100%d", u"%s%%"},
       u"100%d=%s%%\n"},
      {"double percent", u"50%%", {}, u"50%"},
      {"percent at the very end", u"100%", {}, u"100%"},
      {"conversion without argument", u"a%db", {}, u"ab"},
      {"number for text prints nothing", u"[%s]", {std::int32_t{3}}, u"[]"},
      {"text for number prints nothing", u"[%d]", {u"3"}, u"[]"},
      {"arguments taken in order",
       u"%d-%d-%d",
       {std::int32_t{1}, std::int32_t{2}, std::int32_t{3}},
       u"1-2-3"},
      {"empty text value", u"%s\n", {u""}, u"\n"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatVector(c.format, c.args), c.expected) << c.name;
  }
}

TEST(FormatTest, TextValueKeepsEveryCharacter) {
  // Zero characters and characters beyond Latin-1 inside a value are copied as they stand.
  const std::u16string value{u'a', 0, u'\u20AC', u'%', u'b'};
  EXPECT_EQ(Format(u"<%s>", value), u"<" + value + u">");
}

}  // namespace
}  // namespace fw

// FindResource's reading of a resource name or type, against resources filed under a number or a
// name, as the device's double, the loader and the CE calls all ask it.
#include "platform/resource_name.h"

#include <gtest/gtest.h>

#include <string>

namespace fw {
namespace {

struct Filed {
  bool named;
  uint32_t number;
  const char16_t* name;
};
const Filed NUMBER_10 = {false, 10, u""};
const Filed NUMBER_0 = {false, 0, u""};
const Filed NUMBER_FFFF = {false, 0xFFFF, u""};
const Filed FIRMWARE = {true, 0, u"FIRMWARE"};
const Filed NAMED_10 = {true, 0, u"10"};
const Filed ACCENTED = {true, 0, u"\u00C9T\u00C9"};  // upper-case E acute, as filed

TEST(ResourceName, TextIsReadAsFindResourceReadsIt) {
  const struct {
    const char16_t* text;
    Filed filed;
    bool matches;
  } cases[] = {
      {u"#10", NUMBER_10, true},
      {u"#010", NUMBER_10, true},  // a decimal number, leading zeros and all
      {u"#0", NUMBER_0, true},
      {u"#65535", NUMBER_FFFF, true},
      {u"#65536", NUMBER_0, false},        // past 16 bits: no number, and it does not wrap to 0
      {u"#4294967306", NUMBER_10, false},  // 2^32 + 10 must not wrap to 10
      {u"#11", NUMBER_10, false},
      {u"#1x", NUMBER_10, false},
      {u"#-1", NUMBER_FFFF, false},
      {u"#", NUMBER_0, false},
      {u"# 10", NUMBER_10, false},
      {u"10", NUMBER_10, false},  // without '#' a text is a name
      {u"10", NAMED_10, true},
      {u"#10", NAMED_10, false},
      {u"FIRMWARE", FIRMWARE, true},
      {u"firmware", FIRMWARE, false},  // no case folding
      {u"Firmware", FIRMWARE, false},
      {u"FIRMWAR", FIRMWARE, false},
      {u"FIRMWARE ", FIRMWARE, false},
      {u"", FIRMWARE, false},
      {u"\u00C9T\u00C9", ACCENTED, true},
      {u"\u00E9T\u00E9", ACCENTED, false},
      {u"FIRMWARE", NUMBER_10, false},
  };
  for (const auto& c : cases) {
    const std::u16string text(c.text);
    const ResourceQuery query = ResourceQuery::Text(text);
    EXPECT_EQ(query.Matches(c.filed.named, c.filed.number, c.filed.name), c.matches)
        << std::string(text.begin(), text.end()) << " against "
        << (c.filed.named ? "a name" : std::to_string(c.filed.number));
  }
}

TEST(ResourceName, ANumberInPlaceOfAPointerIsThatNumber) {
  const struct {
    uint32_t number;
    Filed filed;
    bool matches;
  } cases[] = {
      {10, NUMBER_10, true},      {0, NUMBER_0, true},   {0xFFFF, NUMBER_FFFF, true},
      {11, NUMBER_10, false},     {10, NAMED_10, false}, {0x1000A, NUMBER_10, false},
      {0x10000, NUMBER_0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResourceQuery::Number(c.number).Matches(c.filed.named, c.filed.number, c.filed.name),
              c.matches)
        << c.number;
  }
}

TEST(ResourceName, AStagesTypeNameIsAskedForAsFiled) {
  const WideString filed = FiledResourceName(u"Firmware");
  EXPECT_TRUE(ResourceQuery::Text(filed).Matches(FIRMWARE.named, 0, FIRMWARE.name));
  EXPECT_EQ(FiledResourceName(u"#10"), u"#10");
}

}  // namespace
}  // namespace fw

// Payload lookup: the three steps, their messages, and the type name's case rule.
#include "target/payload_store.h"

#include <gtest/gtest.h>

#include "tests/support/test_device.h"

namespace fw {
namespace {

constexpr std::uint8_t BYTES[] = {1, 2, 3};

struct LookupCase {
  const char* name;
  PayloadEntry entry;
  std::u16string_view askedType;
  std::string message;  // empty: found
  // Named by its case in listings, not by its bytes (which hold pointers).
  friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class LookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FindsSizesAndLoadsOrNamesTheStepThatFailed) {
  const LookupCase& c = GetParam();
  const MemoryPayloadStore store({c.entry});
  test::TestDevice device;
  const auto found = LoadPayloadEntry(device.platform(), store, c.askedType, 105);
  EXPECT_EQ(device.output(), c.message);
  ASSERT_EQ(found.has_value(), c.message.empty());
  if (found) {
    EXPECT_EQ(found->data, BYTES);
    EXPECT_EQ(found->length, 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LookupTest,
    testing::Values(
        LookupCase{"Found", {u"FIRMWARE", 105, BYTES, 3}, u"Firmware", ""},
        LookupCase{"TypeInLowerCase", {u"FIRMWARE", 105, BYTES, 3}, u"firmware", ""},
        LookupCase{"TypeAsFiled", {u"FIRMWARE", 105, BYTES, 3}, u"FIRMWARE", ""},
        LookupCase{"OtherId", {u"FIRMWARE", 101, BYTES, 3}, u"Firmware", "FindResource failed\n"},
        LookupCase{"OtherType", {u"DRIVER", 105, BYTES, 3}, u"Firmware", "FindResource failed\n"},
        LookupCase{
            "SizeZero", {u"FIRMWARE", 105, BYTES, 0}, u"Firmware", "SizeofResource failed\n"},
        LookupCase{"NoData", {u"FIRMWARE", 105, nullptr, 3}, u"Firmware", "LoadResource failed\n"}),
    [](const testing::TestParamInfo<LookupCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace fw

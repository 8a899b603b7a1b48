// Payload lookup: the three steps, their messages, and the type name's case rule.
#include "device/payload_store.h"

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
  PayloadBytes found = {nullptr, 0};
  const bool loaded = LoadPayloadEntry(device.platform(), store, c.askedType, 105, &found);
  EXPECT_EQ(device.output(), c.message);
  ASSERT_EQ(loaded, c.message.empty());
  if (loaded) {
    EXPECT_EQ(found.data, BYTES);
    EXPECT_EQ(found.length, 3u);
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

TEST(MemoryPayloadStoreTest, RecordsEachEntryFromItsOwnBytes) {
  // The standard check value of CRC-32 (IEEE): the bytes "123456789".
  static constexpr std::uint8_t CHECK_BYTES[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const MemoryPayloadStore store(
      {PayloadEntry{u"FIRMWARE", 101, CHECK_BYTES, 9}, PayloadEntry{u"DRIVER", 102, nullptr, 0}});
  std::size_t count = 0;
  const PayloadChecksum* rows = store.Checksums(&count);
  ASSERT_EQ(count, 2u);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[0], (PayloadChecksum{u"FIRMWARE", 101, 9, 0xCBF43926u}));
  EXPECT_EQ(rows[1], (PayloadChecksum{u"DRIVER", 102, 0, 0}));

  count = 7;
  EXPECT_EQ(MemoryPayloadStore().Checksums(&count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(PayloadChecksumTest, RowsDifferingInAnyFieldDiffer) {
  const PayloadChecksum row = {u"FIRMWARE", 101, 9, 0xCBF43926u};
  const PayloadChecksum others[] = {
      {u"DRIVER", 101, 9, 0xCBF43926u},
      {u"FIRMWARE", 105, 9, 0xCBF43926u},
      {u"FIRMWARE", 101, 8, 0xCBF43926u},
      {u"FIRMWARE", 101, 9, 0xCBF43927u},
  };
  EXPECT_TRUE(row == row);
  for (std::size_t i = 0; i < std::size(others); ++i) EXPECT_FALSE(row == others[i]) << i;
}

}  // namespace
}  // namespace fw

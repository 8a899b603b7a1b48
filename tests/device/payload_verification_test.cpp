// The payload against the build's checksum record: a sound store passes silently; a damaged,
// cut or missing entry is named.
#include "device/payload_verification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw {
namespace {

enum class Damage { None, FlipByte, CutLastByte, Missing };

struct DamageCase {
  const char* name;
  std::uint32_t id;  // the entry damaged
  Damage damage;
  std::string message;  // empty: sound
};

class VerifyPayloadTest : public testing::TestWithParam<DamageCase> {};

TEST_P(VerifyPayloadTest, NamesTheFirstEntryThatDiffersFromTheRecord) {
  const DamageCase& c = GetParam();
  test::TestPayload payload = test::TestPayload::Make(5000);
  const MemoryPayloadStore built = payload.Store();  // the record, made from sound bytes
  std::vector<PayloadEntry> entries = built.entries();
  for (PayloadEntry& entry : entries) {
    if (entry.id != c.id) continue;
    if (c.damage == Damage::CutLastByte) --entry.size;
    // Damaged after the record was made; the bytes are the payload's own, not const.
    if (c.damage == Damage::FlipByte) const_cast<std::uint8_t*>(entry.data)[entry.size / 2] ^= 0x80;
  }
  if (c.damage == Damage::Missing) {
    std::erase_if(entries, [&](const PayloadEntry& e) { return e.id == c.id; });
  }
  std::size_t rows = 0;
  const PayloadChecksum* first = built.Checksums(&rows);
  const std::vector<PayloadChecksum> record(first, first + rows);
  const MemoryPayloadStore store(entries, record);

  test::TestDevice device;
  EXPECT_EQ(VerifyPayload(device.platform(), store), c.message.empty());
  EXPECT_EQ(device.output(), c.message);
}

std::string Damaged(const char* entry) {
  return std::string("The update program is damaged: ") + entry +
         " does not match its checksum!!!\n";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, VerifyPayloadTest,
    testing::Values(
        DamageCase{"Sound", 0, Damage::None, ""},
        DamageCase{"ImageByteFlipped", FIRMWARE_IMAGE_ID, Damage::FlipByte,
                   Damaged("FIRMWARE 101")},
        DamageCase{"DescriptionByteFlipped", FIRMWARE_DESCRIPTION_ID, Damage::FlipByte,
                   Damaged("FIRMWARE 105")},
        DamageCase{"DriverByteFlipped", FLASH_DRIVER_MODULE_ID, Damage::FlipByte,
                   Damaged("DRIVER 102")},
        DamageCase{"LockByteFlipped", FLASH_LOCK_MODULE_ID, Damage::FlipByte,
                   Damaged("DRIVER 106")},
        DamageCase{"ImageCut", FIRMWARE_IMAGE_ID, Damage::CutLastByte, Damaged("FIRMWARE 101")},
        DamageCase{"LockMissing", FLASH_LOCK_MODULE_ID, Damage::Missing, Damaged("DRIVER 106")}),
    [](const testing::TestParamInfo<DamageCase>& testInfo) { return testInfo.param.name; });

}  // namespace
}  // namespace fw

// The firmware description line over description texts built in the test.
#include "device/firmware_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw {
namespace {

struct DescriptionCase {
  const char* name;
  std::string text;
  std::string shown;  // between "The new firmware is " and "\r\n\r\n"
};

class DescriptionTest : public testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTest, ShowsModelAndVersionFromTheText) {
  const DescriptionCase& c = GetParam();
  // Exactly the text's bytes, so that a read past its end shows under the sanitizers.
  const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
  const MemoryPayloadStore store({PayloadEntry{u"FIRMWARE", FIRMWARE_DESCRIPTION_ID, bytes.data(),
                                               static_cast<std::uint32_t>(bytes.size())}});
  test::TestDevice device;
  ShowFirmwareDescription(device.platform(), store);
  EXPECT_EQ(device.output(), "The new firmware is " + c.shown + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DescriptionTest,
    testing::Values(
        DescriptionCase{"Shipped", test::SHIPPED_DESCRIPTION, "VX-2650-CE V1.1"},
        DescriptionCase{"NoModel", "\"Version\"=\"V1.1\"\r\n", " V1.1"},
        DescriptionCase{"NeitherKey", ";\r\n\"NetCF\"=\"3.5\"\r\n", " "},
        DescriptionCase{"KeyInOtherCase", "\"modelname\"=\"VX\"\r\n\"VERSION\"=\"V2\"\r\n", " "},
        DescriptionCase{"EmptyModel", "\"ModelName\"=\"\"\r\n\"Version\"=\"V2\"\r\n", " V2"},
        DescriptionCase{"FirstMatchTaken", "\"Version\"=\"V2\"\r\n\"Version\"=\"V3\"\r\n", " V2"},
        // Nothing follows the key, so it does not count as found.
        DescriptionCase{"KeyEndsTheText", "\"Version\"=\"V2\"\r\n\"ModelName\"=\"", " V2"},
        DescriptionCase{"TextNoLongerThanKey", "\"Version\"=\"", " "},
        // No closing quote: the value runs to the last byte and no further.
        DescriptionCase{"UnclosedValue", "\"Version\"=\"V2\"\"ModelName\"=\"VX-26", "VX-26 V2"},
        DescriptionCase{"OneByteAfterKey", "\"ModelName\"=\"Q", "Q "},
        // Bytes above 0x7F are character codes, not negative numbers.
        DescriptionCase{"Latin1", "\"ModelName\"=\"VX\xE9\"\r\n", "VX\xC3\xA9 "}),
    [](const testing::TestParamInfo<DescriptionCase>& testInfo) { return testInfo.param.name; });

TEST(ShowFirmwareDescriptionTest, AFailedLookupPrintsOnlyItsMessage) {
  const test::TestPayload payload = test::TestPayload::Make(4096);
  std::vector<PayloadEntry> entries = payload.Store().entries();
  std::erase_if(entries, [](const PayloadEntry& e) { return e.id == FIRMWARE_DESCRIPTION_ID; });
  test::TestDevice device;
  ShowFirmwareDescription(device.platform(), MemoryPayloadStore(entries));
  EXPECT_EQ(device.output(), "FindResource failed\n");
}

}  // namespace
}  // namespace fw

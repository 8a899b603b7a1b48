// A whole run on a device still on the first release: stores dismounted, the lock library
// written, the flash claimed, the NAND formatted and the device restarted by the driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "tests/scenarios/scenario_run.h"
#include "tests/support/scenario_model.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw::test::scenario {
namespace {

TEST(LegacySilentRun, FormatsTheNandAndRestartsWithoutAQuestion) {
  const TestPayload payload = TestPayload::Make(300000);
  TestDevice device(DeviceOptions(Release::Legacy));
  const Programming programming = ModelProgramming(SMALL_CHIPS, payload.image);

  EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);

  // 2048 format lines, and "Reboot...\r\n" is the last thing printed.
  EXPECT_TRUE(SameTranscript(device.output(), Opening("V1.0", "Y\n") + std::string(PROCEDURE_LINE) +
                                                  std::string(LEGACY_NOTICE) + programming.text +
                                                  ModelNandFormat()));
  EXPECT_EQ(PhaseLines(device.output(), "\nLow level format NANDFLASH:\r",
                       "\rLow level format NANDFLASH complete")
                .size(),
            2048u);
  const Chips expected = UpdatedChips(SMALL_CHIPS, payload.image);
  EXPECT_TRUE(SameBytes(device.platform().chip(1), expected.flash1));
  EXPECT_TRUE(SameBytes(device.platform().chip(2), expected.flash2));

  EXPECT_TRUE(device.platform().storeDismounted(u"DSK1:"));
  EXPECT_TRUE(device.platform().storeDismounted(u"NANDFS"));
  EXPECT_EQ(device.ReadFile(u"\\fsdcs.dll"), payload.lock);
  EXPECT_EQ(CountRequests(device, sim::nor_request::CLAIM_FLASH), 1u);
  const std::vector<sim::SimCall> requests = CallsOf(device, sim::SimOp::ControlDevice);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().code, sim::nor_request::CLAIM_FLASH);
  EXPECT_NE(device.platform().state().claimMarker, 0u);
  EXPECT_EQ(CountRequests(device, sim::nor_request::ERASE_NAND_BLOCK), 2048u);
  EXPECT_EQ(device.platform().state().nandFormats, 1u);
  EXPECT_TRUE(device.platform().restartRequested());
  EXPECT_EQ(device.platform().state().restarts, 1u);
  EXPECT_FALSE(device.platform().rebootRequested());
  EXPECT_TRUE(device.platform().pauses().empty());
  // The restart request is the updater's last word to the driver.
  EXPECT_EQ(LastRequestCode(device), sim::nor_request::RESTART_DEVICE);

  // Everything stays for the restart: both devices open, the drivers and their files; no settings
  // are carried over.
  EXPECT_EQ(device.platform().OpenHandleCount(), 2u);
  ExpectDriversLeft(device);
  EXPECT_EQ(device.ReadFile(u"\\norfmd1.dll"), payload.driver);
  EXPECT_EQ(device.ReadFile(u"\\norfmd2.dll"), payload.driver);
  for (const sim::SimCall& open : CallsOf(device, sim::SimOp::OpenFileOrDevice)) {
    EXPECT_EQ(open.path.find(u"NANDFlash"), std::u16string::npos) << Utf16ToUtf8(open.path);
  }
}

}  // namespace
}  // namespace fw::test::scenario

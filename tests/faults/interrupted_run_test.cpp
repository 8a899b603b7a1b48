// A run whose process ended while it programmed (its console closed, the process killed): no
// restart, so the drivers it loaded stay loaded, and the run after it must still mend the image.
#include <gtest/gtest.h>

#include <string>

#include "core/update_sequence.h"
#include "flash/flash_control.h"
#include "tests/support/forwarding_platform.h"
#include "tests/support/run_promises.h"
#include "tests/support/test_payload.h"

namespace fw::test::promises {
namespace {

// The updater's process up to its end at a sector write: that write reaches the device, nothing
// after it does, as when the process is killed there.
class EndingProcess final : public ForwardingPlatform {
 public:
  EndingProcess(Platform& device, std::uint32_t lastWrite)
      : ForwardingPlatform(device), lastWrite_(lastWrite) {}

  std::int32_t ControlDevice(Handle device, std::uint32_t code, const void* in,
                             std::uint32_t inSize, void* out, std::uint32_t outSize,
                             std::uint32_t* returned) override {
    const std::int32_t result =
        ForwardingPlatform::ControlDevice(device, code, in, inSize, out, outSize, returned);
    if (code == FLASH_IOCTL_WRITE_SECTOR && ++writes_ == lastWrite_) Retarget(gone_);
    return result;
  }
  bool ended() const { return writes_ >= lastWrite_; }

 private:
  FailingPlatform gone_;
  std::uint32_t lastWrite_;
  std::uint32_t writes_ = 0;
};

TEST(InterruptedRun, TheRunAfterAnEndedProcessReplacesTheDriversItLeftLoaded) {
  const TestPayload payload = TestPayload::Make(IMAGE_SIZE);
  std::string cleanTranscript;
  {
    TestDevice clean(DeviceOptions(false));
    ASSERT_EQ(RunUpdate(clean.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    cleanTranscript = clean.output();
  }
  const std::uint32_t flash1Sectors = static_cast<std::uint32_t>(FLASH1_IMAGE_BYTES / SECTOR);
  // The first sector, the last of flash 1, the first of flash 2 and the image's last.
  for (const std::uint32_t lastWrite :
       {1u, flash1Sectors, flash1Sectors + 1, static_cast<std::uint32_t>(IMAGE_SECTORS)}) {
    SCOPED_TRACE("ended after sector write " + std::to_string(lastWrite));
    TestDevice device(DeviceOptions(false));
    {
      EndingProcess process(device.platform(), lastWrite);
      static_cast<void>(RunUpdate(process, u"-s", payload.Store()));  // its process is gone
      ASSERT_TRUE(process.ended());
    }
    ASSERT_FALSE(device.platform().poweredOff());
    device.Restart();  // the folder as the ended process left it; the device did not restart
    EXPECT_EQ(device.platform().state().restarts, 0u);
    EXPECT_EQ(device.platform().state().powerLosses, 0u);
    ASSERT_TRUE(DeviceLoaded(device, u"NOR1:"));
    ASSERT_TRUE(DeviceLoaded(device, u"NOR2:"));

    EXPECT_EQ(RunUpdate(device.platform(), u"-s", payload.Store()), EXIT_STATUS_OK);
    EXPECT_TRUE(ImageProgrammed(device, payload.image));
    EXPECT_TRUE(ReservedAreaUntouched(device));
    EXPECT_TRUE(SettingsSaved(device));
    EXPECT_TRUE(DriversRemoved(device));
    // Word for word what a run on a device without leftovers prints.
    EXPECT_EQ(device.output(), cleanTranscript);
    if (HasFailure()) break;  // the first point that fails tells
  }
}

}  // namespace
}  // namespace fw::test::promises

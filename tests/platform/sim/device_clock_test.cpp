// The device clock: each request kind at its model time, pauses counted whether played or not.
#include "platform/sim/device_clock.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/sim/nor_flash.h"

namespace fw::sim {
namespace {

TEST(DeviceClockTest, AddsEachRequestAtItsModelTime) {
  const TimingModel model{1000, 100, 10, 1};
  DeviceClock clock(model, std::nullopt);
  for (int i = 0; i < 3; ++i) clock.Request(nor_request::ERASE_BLOCK);
  for (int i = 0; i < 5; ++i) clock.Request(nor_request::WRITE_SECTOR);
  for (int i = 0; i < 7; ++i) clock.Request(nor_request::READ_SECTOR);
  for (int i = 0; i < 9; ++i) clock.Request(nor_request::ERASE_NAND_BLOCK);
  // The geometry queries, the claim and the restart take no time.
  for (std::uint32_t code :
       {nor_request::GET_SECTOR_SIZE, nor_request::GET_BLOCK_SIZE, nor_request::GET_BLOCK_COUNT,
        nor_request::CLAIM_FLASH, nor_request::RESTART_DEVICE, 12345u}) {
    clock.Request(code);
  }
  EXPECT_FALSE(clock.Pause(250, true)) << "unpaced: the caller sleeps the pause";
  EXPECT_FALSE(clock.Pause(40, false));

  const DeviceTime& time = clock.time();
  EXPECT_EQ(time.blockErases, 3u);
  EXPECT_EQ(time.sectorWrites, 5u);
  EXPECT_EQ(time.sectorReads, 7u);
  EXPECT_EQ(time.nandErases, 9u);
  EXPECT_EQ(time.pauseMillis, 290u);
  EXPECT_EQ(time.micros, 3000u + 500u + 70u + 9u + 290000u);
}

// A hang here (a sleep of 49 days) is the failure; nothing is timed.
TEST(DeviceClockTest, ALongSleepEndsOnceTheEndSwitchIsSet) {
  volatile std::sig_atomic_t endSwitch = SIGINT;
  SleepUntil(std::chrono::steady_clock::now() + std::chrono::hours(24), &endSwitch);
  const TimingModel model{1, 1, 1, 1};
  DeviceClock clock(model, 1.0, &endSwitch);
  EXPECT_TRUE(clock.Pause(0xFFFFFFFFu, true)) << "CE's INFINITE, played at the device's speed";
  EXPECT_EQ(clock.time().pauseMillis, 0xFFFFFFFFu) << "counted whole all the same";
}

TEST(DeviceClockTest, APacedClockSleepsThePausesItPlays) {
  const TimingModel model{1, 1, 1, 1};
  DeviceClock clock(model, 1000000.0);  // fast enough that nothing waits long
  EXPECT_TRUE(clock.Pause(5, true));
  EXPECT_FALSE(clock.Pause(5, false)) << "a pause not played is only counted";
  clock.Request(nor_request::WRITE_SECTOR);
  EXPECT_EQ(clock.time().micros, 10001u);
}

}  // namespace
}  // namespace fw::sim

// Adding up the device time of a run, and pacing the run to it.
#include "platform/sim/device_clock.h"

#include <algorithm>
#include <thread>

#include "platform/sim/nor_flash.h"

namespace fw::sim {
namespace {

// Sleeps shorter than this are saved up: a run makes a hundred thousand requests.
constexpr std::chrono::microseconds PACE_SLICE{2000};

// How long a sleep goes without looking at the end switch.
constexpr std::chrono::milliseconds SLEEP_SLICE{20};

}  // namespace

void SleepUntil(std::chrono::steady_clock::time_point due,
                const volatile std::sig_atomic_t* endSwitch) {
  for (auto now = std::chrono::steady_clock::now(); now < due;
       now = std::chrono::steady_clock::now()) {
    if (endSwitch != nullptr && *endSwitch != 0) return;
    std::this_thread::sleep_until(std::min(due, now + SLEEP_SLICE));
  }
}

void DeviceClock::Request(std::uint32_t code) {
  switch (code) {
    case nor_request::ERASE_BLOCK:
      ++time_.blockErases;
      Spend(model_.norBlockEraseMicros);
      break;
    case nor_request::WRITE_SECTOR:
      ++time_.sectorWrites;
      Spend(model_.norSectorWriteMicros);
      break;
    case nor_request::READ_SECTOR:
      ++time_.sectorReads;
      Spend(model_.norSectorReadMicros);
      break;
    case nor_request::ERASE_NAND_BLOCK:
      ++time_.nandErases;
      Spend(model_.nandBlockEraseMicros);
      break;
    default:
      break;  // the geometry, the claim and the restart take no time worth counting
  }
}

bool DeviceClock::Pause(std::uint32_t milliseconds, bool play) {
  time_.pauseMillis += milliseconds;
  if (!play) unplayedMicros_ += std::uint64_t{milliseconds} * 1000;
  Spend(std::uint64_t{milliseconds} * 1000);
  return play && pace_.has_value();
}

void DeviceClock::Spend(std::uint64_t micros) {
  time_.micros += micros;
  if (!pace_) return;
  const auto now = std::chrono::steady_clock::now();
  // Against the run's start, not per request, so that the host's own work is not added on top.
  const auto due = started_ + std::chrono::microseconds(static_cast<std::int64_t>(
                                  static_cast<double>(time_.micros - unplayedMicros_) / *pace_));
  if (due - now >= PACE_SLICE) SleepUntil(due, endSwitch_);
}

}  // namespace fw::sim

// The real device's time for a run's requests, by the timing model in the device's state, and
// the pacing that plays a run at that speed.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>

#include "platform/sim/device_state.h"

namespace fw::sim {

// What the device spent its time on during one run.
struct DeviceTime {
  std::uint64_t blockErases = 0;   // NOR blocks erased (or refused), both chips
  std::uint64_t sectorWrites = 0;  // NOR sectors programmed
  std::uint64_t sectorReads = 0;   // NOR sectors read back
  std::uint64_t nandErases = 0;    // NAND blocks erased
  std::uint64_t pauseMillis = 0;   // the updater's own pauses
  std::uint64_t micros = 0;        // all of it
};

// Sleeps until due, or until *endSwitch (when given) is set: a pause the program asks for may be
// a long one (CE's INFINITE is 49 days), and the run must still end at a signal.
void SleepUntil(std::chrono::steady_clock::time_point due,
                const volatile std::sig_atomic_t* endSwitch);

class DeviceClock {
 public:
  // pace: how many times faster than the device a run plays; nullopt: as fast as it goes. Its
  // sleeps end early once *endSwitch is set (null: they never do).
  DeviceClock(const TimingModel& model, std::optional<double> pace,
              const volatile std::sig_atomic_t* endSwitch = nullptr)
      : model_(model),
        pace_(pace),
        endSwitch_(endSwitch),
        started_(std::chrono::steady_clock::now()) {}

  // A flash request with the driver's request code, served or refused: it takes its time.
  void Request(std::uint32_t code);
  // A pause of the updater, counted either way; played (slept) only when play is set. True when
  // the clock has slept it to its pace, so that the caller does not sleep it again.
  bool Pause(std::uint32_t milliseconds, bool play);

  const DeviceTime& time() const { return time_; }

 private:
  void Spend(std::uint64_t micros);

  const TimingModel& model_;
  std::optional<double> pace_;
  const volatile std::sig_atomic_t* endSwitch_;
  DeviceTime time_;
  std::uint64_t unplayedMicros_ = 0;  // pauses counted but not slept: no pace catches them up
  std::chrono::steady_clock::time_point started_;
};

}  // namespace fw::sim

// The device time of a run in words: the line every run ends with on the error stream.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/device_clock.h"

namespace fw::tools {

// A duration as a person says it: "under a second", "about 12 s", "about 4 min 50 s",
// "about 1 h 5 min".
std::string AboutDuration(std::uint64_t micros);

// "on the device: about 4 min 25 s (193 block erases, ...)": what the real device would take
// for the run's requests and pauses, by the timing model in the device's state.
std::string DeviceTimeLine(const sim::DeviceTime& time);

}  // namespace fw::tools

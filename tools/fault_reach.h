// Whether an injected fault can strike at all on this device with this image.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host/expected.h"
#include "platform/sim/device_state.h"
#include "platform/sim/faults.h"

namespace fw::tools {

// What the update of one device touches: its chips, the image's length, its release.
struct UpdateReach {
  sim::NorGeometry geometry;
  std::uint32_t imageLength = 0;
  bool legacy = false;  // the NAND flash is formatted only on a device on the first release
};

// Success when every fault can strike; else the first fault that no request of the update can
// meet, as one line naming it and the range where a fault of its kind can strike. The power
// and end counts are not judged: how many requests a run makes depends on its answers and its
// faults.
Expected<void> CheckFaultReach(std::span<const sim::Fault> faults, const UpdateReach& reach);

}  // namespace fw::tools

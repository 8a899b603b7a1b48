// The injected faults that did not strike in a run, said after it.
#pragma once

#include <string>
#include <vector>

#include "platform/sim/sim_platform.h"

namespace fw::tools {

struct FaultOutcome {
  std::vector<std::string> lines;  // one for each fault that met no request, in the given order
  std::vector<bool> struck;        // for each fault given, in order: whether it struck
  // A power count that the run never reached, and no other cut: the cut asked for did not
  // happen, so the run is no clean rehearsal of it.
  bool powerCutMissed = false;
  // Likewise for a process end (end:) that the run never reached.
  bool processEndMissed = false;
};

// What the faults of the run on platform met, once the run has ended.
FaultOutcome UnstruckFaults(const sim::SimPlatform& platform);

// 98644 as "98,644": counts of a hundred thousand requests read at a glance.
std::string GroupedDigits(std::uint64_t value);

}  // namespace fw::tools

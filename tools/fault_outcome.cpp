// Which injected faults met no request of a run.
#include "tools/fault_outcome.h"

namespace fw::tools {

std::string GroupedDigits(std::uint64_t value) {
  std::string digits = std::to_string(value);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

FaultOutcome UnstruckFaults(const sim::SimPlatform& platform) {
  const sim::FaultSet& faults = platform.faults();
  const std::optional<sim::FaultKind> cutBy = platform.powerCutBy();
  const bool off = platform.poweredOff();
  FaultOutcome outcome;
  for (std::size_t i = 0; i < faults.faults().size(); ++i) {
    const sim::Fault& fault = faults.faults()[i];
    outcome.struck.push_back(true);  // until the fault is found to have met nothing
    const bool flashCount = fault.kind == sim::FaultKind::Power;
    if (flashCount || fault.kind == sim::FaultKind::PowerFile) {
      // Only the earliest count of a kind can cut the power; a later one meets a dead device.
      const std::optional<std::uint32_t> earliest =
          flashCount ? faults.PowerAfterFlashRequests() : faults.PowerAfterFileChanges();
      if (cutBy == fault.kind && earliest == fault.place) continue;
      const std::string unit = flashCount ? "flash request" : "file change";
      const std::uint64_t made = flashCount ? platform.flashRequests() : platform.fileChanges();
      std::string line =
          "the power cut at " + unit + " " + std::to_string(fault.place) + " did not strike: ";
      if (off) {
        line += "the power failed before it, after " + GroupedDigits(made) + " " + unit + "s";
      } else {
        line += "the run made " + GroupedDigits(made) + " " + unit + "s";
        outcome.powerCutMissed = true;
      }
      outcome.lines.push_back(line);
      outcome.struck.back() = false;
      continue;
    }
    if (fault.kind == sim::FaultKind::End) {
      // The end fault counts flash requests as the power fault does; only the earliest ends it.
      if (platform.processStop() == sim::ProcessStop::EndFault &&
          faults.EndAfterFlashRequests() == fault.place) {
        continue;
      }
      std::string line =
          "the process end at flash request " + std::to_string(fault.place) + " did not strike: ";
      const std::string made = GroupedDigits(platform.flashRequests()) + " flash requests";
      if (off || platform.processStop() != sim::ProcessStop::None) {
        line += "the run stopped before it, after " + made;
      } else {
        line += "the run made " + made;
        outcome.processEndMissed = true;
      }
      outcome.lines.push_back(line);
      outcome.struck.back() = false;
      continue;
    }
    if (faults.hits(i) != 0) continue;
    outcome.struck.back() = false;
    outcome.lines.push_back("the fault \"" + sim::DescribeFault(fault) +
                            "\" did not strike: the run made no such request" +
                            (off ? " before the power failed" : ""));
  }
  return outcome;
}

}  // namespace fw::tools

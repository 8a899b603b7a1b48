// Faults injected into the simulated flash: small values, parsed from "kind:place[:times]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/expected.h"

namespace fw::sim {

enum class FaultKind {
  Erase,      // erase:CHIP:BLOCK[:TIMES]   the erase fails, the block stays as it was
  Write,      // write:CHIP:SECTOR[:TIMES]  the write fails, nothing is programmed
  Read,       // read:CHIP:SECTOR[:TIMES]   the read fails, the buffer is untouched
  Flip,       // flip:CHIP:SECTOR[:TIMES]   the read succeeds with one bit flipped
  Nand,       // nand:BLOCK[:TIMES]         the NAND block erase fails
  Power,      // power:COUNT                the power fails after COUNT flash requests
  PowerFile,  // powerfile:COUNT            the power fails after COUNT file changes (writes,
              //                            removals and moves of files)
  End,        // end:COUNT                  the updater's process ends after COUNT flash requests
};

struct Fault {
  FaultKind kind = FaultKind::Erase;
  std::uint32_t chip = 0;   // 1 or 2; 0 for nand, the power forms and end
  std::uint32_t place = 0;  // block or sector within the chip; the count for power and end
  std::uint32_t times = 0;  // 0: every request at that place; else only the first TIMES
};

// The fault a text names, or one line naming what is wrong with it.
Expected<Fault> ParseFault(std::string_view text);
std::string DescribeFault(const Fault& fault);  // back to its text

// The faults of one run, with their counts of requests met so far.
class FaultSet {
 public:
  FaultSet() = default;
  explicit FaultSet(std::vector<Fault> faults);

  // True when a request of this kind at this place is to fail (or flip); counts the hit.
  // Asked on every sector request: a run without faults answers at once.
  bool Strike(FaultKind kind, std::uint32_t chip, std::uint32_t place) {
    return !faults_.empty() && StrikeListed(kind, chip, place);
  }
  // The power-loss counts, if any (the earliest, when several are given).
  std::optional<std::uint32_t> PowerAfterFlashRequests() const { return powerAfterFlashRequests_; }
  std::optional<std::uint32_t> PowerAfterFileChanges() const { return powerAfterFileChanges_; }
  std::optional<std::uint32_t> EndAfterFlashRequests() const { return endAfterFlashRequests_; }
  const std::vector<Fault>& faults() const { return faults_; }
  // How many requests faults()[index] has answered so far (the power forms: none).
  std::uint32_t hits(std::size_t index) const { return hits_[index]; }
  // How many requests a fault has answered so far.
  std::uint64_t strikes() const { return strikes_; }

 private:
  bool StrikeListed(FaultKind kind, std::uint32_t chip, std::uint32_t place);

  std::vector<Fault> faults_;
  std::vector<std::uint32_t> hits_;
  std::uint64_t strikes_ = 0;
  std::optional<std::uint32_t> powerAfterFlashRequests_;
  std::optional<std::uint32_t> powerAfterFileChanges_;
  std::optional<std::uint32_t> endAfterFlashRequests_;
};

}  // namespace fw::sim

// The blocks and sectors the update touches, and the faults that fall outside them.
#include "tools/fault_reach.h"

#include <algorithm>

#include "flash/flash_control.h"

namespace fw::tools {
namespace {

// A range of block or sector numbers within one chip, [first, end).
struct Range {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  bool Holds(std::uint64_t n) const { return n >= first && n < end; }
  std::string Text(std::string_view unit) const {
    if (end <= first) return "none";
    return std::string(unit) + "s " + std::to_string(first) + " to " + std::to_string(end - 1);
  }
};

// The units (blocks or sectors) the image covers on each chip: from the reserved area's end on
// flash 1, then from 0 on flash 2. Nothing when the image is larger than the image area, which
// the updater refuses before it erases.
std::pair<Range, Range> ImageUnits(std::uint64_t unitSize, std::uint64_t perChip,
                                   std::uint32_t imageLength) {
  const std::uint64_t units = (std::uint64_t{imageLength} + unitSize - 1) / unitSize;
  const std::uint64_t allowed = IMAGE_AREA_LIMIT / unitSize;
  if (units > allowed) return {};
  const std::uint64_t start = std::min<std::uint64_t>(FLASH1_RESERVED_BYTES / unitSize, perChip);
  const std::uint64_t onFirst = std::min(units, perChip - start);
  return {Range{start, start + onFirst}, Range{0, std::min(units - onFirst, perChip)}};
}

std::string Quoted(const sim::Fault& fault) {
  return "fault \"" + sim::DescribeFault(fault) + "\"";
}

}  // namespace

Expected<void> CheckFaultReach(std::span<const sim::Fault> faults, const UpdateReach& reach) {
  const sim::NorGeometry& g = reach.geometry;
  const std::uint64_t sectorsPerChip = g.ChipBytes() / g.sectorSize;
  const auto blocks = ImageUnits(g.blockSize, g.blockCount, reach.imageLength);
  const auto sectors = ImageUnits(g.sectorSize, sectorsPerChip, reach.imageLength);
  for (const sim::Fault& fault : faults) {
    switch (fault.kind) {
      case sim::FaultKind::Erase:
      case sim::FaultKind::Write:
      case sim::FaultKind::Read:
      case sim::FaultKind::Flip: {
        const bool erase = fault.kind == sim::FaultKind::Erase;
        const auto& ranges = erase ? blocks : sectors;
        const Range& range = fault.chip == 1 ? ranges.first : ranges.second;
        if (range.Holds(fault.place)) break;
        const std::string_view unit = erase ? "block" : "sector";
        const std::string_view verb = erase                                 ? "erases"
                                      : fault.kind == sim::FaultKind::Write ? "writes"
                                                                            : "reads";
        const std::string chip = "flash " + std::to_string(fault.chip);
        return Unexpected(Quoted(fault) + " cannot strike: " + chip + " has " +
                          Range{0, erase ? g.blockCount : sectorsPerChip}.Text(unit) +
                          ", and the update " + std::string(verb) + " " + range.Text(unit) +
                          " of them");
      }
      case sim::FaultKind::Nand:
        if (reach.legacy) break;
        return Unexpected(
            Quoted(fault) +
            " cannot strike: the NAND flash is formatted only on a device on the first release "
            "(\"Version\" beginning with \"V1.0\"), and this device is not");
      case sim::FaultKind::Power:
      case sim::FaultKind::PowerFile:
      case sim::FaultKind::End: {
        if (fault.place != 0) break;
        // A count of none would fall before the run's first request: no rehearsal of a cut.
        const std::string_view counted =
            fault.kind == sim::FaultKind::PowerFile ? "file changes" : "flash requests";
        return Unexpected(Quoted(fault) + " cannot strike: COUNT is how many " +
                          std::string(counted) + " the run makes before it, from 1");
      }
    }
  }
  return {};
}

}  // namespace fw::tools

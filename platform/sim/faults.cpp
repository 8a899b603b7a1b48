// Parsing, describing and striking the injected flash faults.
#include "platform/sim/faults.h"

#include <array>
#include <limits>

#include "platform/host/text.h"
#include "platform/sim/device_state.h"
#include "platform/sim/text_fields.h"

namespace fw::sim {
namespace {

struct KindSyntax {
  std::string_view name;
  FaultKind kind;
  bool hasChip;
  bool hasTimes;
  std::string_view placeName;
};

constexpr std::array<KindSyntax, 8> KINDS{{
    {"erase", FaultKind::Erase, true, true, "BLOCK"},
    {"write", FaultKind::Write, true, true, "SECTOR"},
    {"read", FaultKind::Read, true, true, "SECTOR"},
    {"flip", FaultKind::Flip, true, true, "SECTOR"},
    {"nand", FaultKind::Nand, false, true, "BLOCK"},
    {"power", FaultKind::Power, false, false, "COUNT"},
    {"powerfile", FaultKind::PowerFile, false, false, "COUNT"},
    {"end", FaultKind::End, false, false, "COUNT"},
}};

const KindSyntax* FindKind(std::string_view name) {
  for (const KindSyntax& syntax : KINDS) {
    if (syntax.name == name) return &syntax;
  }
  return nullptr;
}

const KindSyntax& SyntaxOf(FaultKind kind) {
  for (const KindSyntax& syntax : KINDS) {
    if (syntax.kind == kind) return syntax;
  }
  return KINDS[0];
}

std::string Usage(const KindSyntax& syntax) {
  std::string usage(syntax.name);
  if (syntax.hasChip) usage += ":CHIP";
  usage += ":";
  usage += syntax.placeName;
  if (syntax.hasTimes) usage += "[:TIMES]";
  return usage;
}

std::string Quote(std::string_view text) { return QuoteForMessage(text); }

// Decimal digits only: no sign, blank or trailing byte, and within 32 bits.
Expected<std::uint32_t> ParseDecimal(std::string_view text) {
  std::uint32_t value = 0;
  switch (ParseNumber(text, 10, &value)) {
    case NumberFault::None:
      return value;
    case NumberFault::Empty:
      return Unexpected("is empty");
    case NumberFault::NotANumber:
      return Unexpected(Quote(text) + " is not a decimal number");
    case NumberFault::OutOfRange:
      return Unexpected(Quote(text) + " is out of range (at most 4294967295)");
  }
  return Unexpected("is not a number");
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

}  // namespace

Expected<Fault> ParseFault(std::string_view text) {
  const auto fail = [&](const std::string& what) {
    return Unexpected("fault " + Quote(text) + ": " + what);
  };
  const std::vector<std::string_view> fields = SplitFields(text);
  const KindSyntax* syntax = FindKind(fields[0]);
  if (syntax == nullptr) {
    return fail("unknown kind " + Quote(fields[0]) +
                " (erase, write, read, flip, nand, power, powerfile or end)");
  }
  const std::size_t required = syntax->hasChip ? 3 : 2;
  const std::size_t allowed = required + (syntax->hasTimes ? 1 : 0);
  if (fields.size() < required || fields.size() > allowed) {
    return fail("expected " + Usage(*syntax));
  }

  Fault fault;
  fault.kind = syntax->kind;
  std::size_t next = 1;
  if (syntax->hasChip) {
    const Expected<std::uint32_t> chip = ParseDecimal(fields[1]);
    if (!chip) return fail("CHIP " + chip.error());
    fault.chip = *chip;
    if (fault.chip != 1 && fault.chip != 2) {
      return fail("CHIP must be 1 or 2, not " + std::to_string(fault.chip));
    }
    next = 2;
  }
  const Expected<std::uint32_t> place = ParseDecimal(fields[next]);
  if (!place) return fail(std::string(syntax->placeName) + " " + place.error());
  fault.place = *place;
  if (fault.kind == FaultKind::Nand && fault.place >= NAND_BLOCKS) {
    return fail("BLOCK " + std::to_string(fault.place) + " is beyond the NAND flash (0 to 2047)");
  }
  if (fields.size() == allowed && syntax->hasTimes) {
    const Expected<std::uint32_t> times = ParseDecimal(fields[next + 1]);
    if (!times) return fail("TIMES " + times.error());
    fault.times = *times;
    if (fault.times == 0) return fail("TIMES must be at least 1 (leave it out for every request)");
  }
  return fault;
}

std::string DescribeFault(const Fault& fault) {
  const KindSyntax& syntax = SyntaxOf(fault.kind);
  std::string text(syntax.name);
  if (syntax.hasChip) text += ":" + std::to_string(fault.chip);
  text += ":" + std::to_string(fault.place);
  if (syntax.hasTimes && fault.times != 0) text += ":" + std::to_string(fault.times);
  return text;
}

namespace {

std::optional<std::uint32_t> EarliestCount(const std::vector<Fault>& faults, FaultKind kind) {
  std::optional<std::uint32_t> earliest;
  for (const Fault& fault : faults) {
    if (fault.kind == kind && (!earliest || fault.place < *earliest)) earliest = fault.place;
  }
  return earliest;
}

}  // namespace

FaultSet::FaultSet(std::vector<Fault> faults)
    : faults_(std::move(faults)),
      hits_(faults_.size()),
      powerAfterFlashRequests_(EarliestCount(faults_, FaultKind::Power)),
      powerAfterFileChanges_(EarliestCount(faults_, FaultKind::PowerFile)),
      endAfterFlashRequests_(EarliestCount(faults_, FaultKind::End)) {}

bool FaultSet::StrikeListed(FaultKind kind, std::uint32_t chip, std::uint32_t place) {
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const Fault& fault = faults_[i];
    if (fault.kind != kind || fault.chip != chip || fault.place != place) continue;
    if (fault.times != 0 && hits_[i] >= fault.times) continue;
    // Saturates: a fault without a limit may meet more requests than the counter holds.
    if (hits_[i] != std::numeric_limits<std::uint32_t>::max()) ++hits_[i];
    ++strikes_;
    return true;
  }
  return false;
}

}  // namespace fw::sim

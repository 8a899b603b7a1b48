// Deriving a run's outcome from its facts, and the outcomes' names.
#include "tools/run_outcome.h"

#include <array>
#include <utility>

namespace fw::tools {
namespace {

constexpr std::array<std::pair<RunOutcome, std::string_view>, 9> NAMES{{
    {RunOutcome::Updated, "updated"},
    {RunOutcome::Declined, "declined"},
    {RunOutcome::Refused, "refused"},
    {RunOutcome::Unverified, "unverified"},
    {RunOutcome::PowerCut, "power-cut"},
    {RunOutcome::ProcessEnded, "process-ended"},
    {RunOutcome::StoppedWaiting, "stopped-waiting"},
    {RunOutcome::ProgramFault, "program-fault"},
    {RunOutcome::NotRun, "not-run"},
}};

}  // namespace

// A stop outranks the status: the updater never reached its own end, so its status says nothing.
RunOutcome DeriveOutcome(const RunFacts& facts) {
  if (!facts.began) return RunOutcome::NotRun;
  if (facts.powerLost) return RunOutcome::PowerCut;
  if (facts.programFault) return RunOutcome::ProgramFault;
  if (facts.processEnded) return RunOutcome::ProcessEnded;
  if (facts.waitsForever) return RunOutcome::StoppedWaiting;
  if (!facts.flashChanged) return facts.status == 0 ? RunOutcome::Declined : RunOutcome::Refused;
  return facts.status == 0 && facts.chipsVerified ? RunOutcome::Updated : RunOutcome::Unverified;
}

std::string_view OutcomeName(RunOutcome outcome) {
  for (const auto& [value, name] : NAMES) {
    if (value == outcome) return name;
  }
  return "unknown";
}

std::optional<RunOutcome> OutcomeFromName(std::string_view name) {
  for (const auto& [value, name2] : NAMES) {
    if (name2 == name) return value;
  }
  return std::nullopt;
}

}  // namespace fw::tools

// The device folder's short history of runs (DIR/history, one line a run, oldest first).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/expected.h"
#include "tools/run_outcome.h"

namespace fw::tools {

// How many runs the history keeps: enough for a fleet owner to see a pattern, small to read.
inline constexpr std::size_t HISTORY_RUNS = 10;

struct HistoryEntry {
  std::string time;  // "2026-12-20T17:25:33Z", UTC
  RunOutcome outcome = RunOutcome::Updated;
  std::optional<std::string> reason;  // why it was refused, unverified or not run (the report's)
  // The registry's "Version" before the run: what the device ran (UTF-8; nullopt: missing).
  std::optional<std::string> versionBefore;
  // What the chips hold after it: the payload's version when they hold its image, verified; none
  // (nullopt) when a run left them without a whole image; else, the chips as they were, the
  // version before.
  std::optional<std::string> versionAfter;
  // The registry's "Version" after the run, which follows the chips only at the next start.
  std::optional<std::string> registryAfter;
  bool operator==(const HistoryEntry&) const = default;
};

// One line of the file, without its line feed:
//   2026-12-20T17:25:33Z updated "V1.1" -> "V1.3" (registry "V1.1" until the next start)
//   2026-12-20T17:26:02Z unverified verify-failed "V1.1" -> - (registry "V1.1")
//   2026-12-20T17:27:40Z refused wrong-model "V1.1" -> "V1.1"
// The reason follows the outcome when there is one; the registry's version is given when it is
// not the chips'. Versions are quoted, with '"', '\' and control bytes as \xNN; none is "-".
std::string HistoryLine(const HistoryEntry& entry);
// The entry a line holds, or what is wrong with it.
Expected<HistoryEntry> ParseHistoryLine(std::string_view line);

// The runs the history in dir holds, oldest first (none when there is no history file), or
// "DIR/history: line N: what is wrong".
Expected<std::vector<HistoryEntry>> ReadHistory(const std::filesystem::path& dir);

// Adds entry at the end, keeping the last HISTORY_RUNS lines (earlier lines as they are, so a
// line a person edited is kept, not lost). The file is replaced whole.
Expected<void> AppendHistory(const std::filesystem::path& dir, const HistoryEntry& entry);

// The host's time now in the history's form.
std::string HistoryTimeNow();

}  // namespace fw::tools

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
  std::optional<std::string> versionBefore;  // the registry's "Version" (UTF-8); nullopt: missing
  std::optional<std::string> versionAfter;
  bool operator==(const HistoryEntry&) const = default;
};

// One line of the file, without its line feed:
//   2026-12-20T17:25:33Z updated "V1.0" -> "V1.1"
// Versions are quoted, with '"', '\' and control bytes as \xNN; a missing one is "-".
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

// The JSON fields that show --json and the run's report share, under the same names.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/device_state.h"
#include "tools/json_writer.h"
#include "tools/run_history.h"

namespace fw::tools {

// A registry value before a run and after it (nullopt: missing).
struct BeforeAfter {
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// {"before": ..., "after": ...}, null where missing.
JsonValue BeforeAfterJson(const BeforeAfter& values);

// "running" (the device is up), "starts" (it starts at its next restart), "whyNotStarting"
// (null when it does) and "damagedImage" ({"chip", "block"} of the first damaged block, or null).
void AddStartFields(JsonValue& json, const std::optional<sim::ImageDamage>& damage);

// One run of the history: "time", "outcome", "reason" (null: none), "registryVersion"
// ({"before", "after"}) and "chipsVersion" (what the chips hold after it; null: no whole image).
JsonValue HistoryJson(const HistoryEntry& entry);

}  // namespace fw::tools

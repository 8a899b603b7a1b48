// Why the updater refused or failed, read from its transcript: the device program reports the
// reason only as a console message, so its exact messages are matched here, in one table.
#pragma once

#include <optional>
#include <string_view>

namespace fw::tools {

struct UpdaterReason {
  std::string_view message;  // the updater's own message (or its fixed start)
  std::string_view reason;   // the report's "reason"
  std::string_view words;    // what it means, for the runner's line
};

// The first reason in the table whose message the transcript holds; nullopt when none does.
std::optional<UpdaterReason> ReasonInTranscript(std::string_view transcript);

}  // namespace fw::tools

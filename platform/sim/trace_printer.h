// The trace: one line of text for each recorded platform call, for people reading a run.
#pragma once

#include <string>

#include "platform/sim/call_record.h"

namespace fw::sim {

// The call as one line: its name, its arguments, " = " and its result and what it gave back.
std::string TraceLine(const SimCall& call);

}  // namespace fw::sim

// The inspect command: a built device program's payload resources checked against its record.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "platform/host/expected.h"
#include "target/payload_store.h"
#include "tools/options.h"

namespace fw::tools {

// The record resource's rows (the text of payload_record.inc); an error for a line it cannot read.
Expected<std::vector<PayloadChecksum>> ParseRecordText(std::span<const std::uint8_t> text);

// Lists the program file options.dir names as payload lists the runner's own: 0 when every entry
// holds its recorded bytes, STATUS_PAYLOAD_DIFFERS when one does not (or the record is missing),
// STATUS_RUNNER_ERROR with a message on err for a file that is not such a program.
int InspectCommand(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace fw::tools

// The payload command: the entries built into the program, listed and written out.
#pragma once

#include <ostream>

#include "device/payload_store.h"
#include "payload/payload_generator.h"
#include "tools/options.h"

namespace fw::tools {

// The four entries of store as a payload folder's files (an entry it lacks is empty).
payload::PayloadFiles PayloadFilesOf(const PayloadStore& store);

// Lists the entries of the build's record on out (type, id, size, recorded and actual CRC-32) and
// with options.extractDir writes them there as a payload folder (image.bin, description.reg,
// norfmd.dll, fsdcs.dll). 0; STATUS_PAYLOAD_DIFFERS when an entry's bytes are not the recorded
// ones; STATUS_RUNNER_ERROR with a message on err when a file cannot be written.
int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err);

}  // namespace fw::tools

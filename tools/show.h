// The show command: what a person wants to see of a device after a run.
#pragma once

#include <ostream>

#include "device/payload_store.h"
#include "tools/options.h"

namespace fw::tools {

// Writes the report of the device in options.dir to out, checking the chips against the image
// in store. 0, or STATUS_RUNNER_ERROR with a message on err when the folder is not a device.
int ShowCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                std::ostream& err);

}  // namespace fw::tools

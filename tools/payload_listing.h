// The payload command: the entries built into the program, listed and written out.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "target/payload_store.h"
#include "tools/options.h"

namespace fw::tools {

// The file an entry is written to: TYPE-ID.bin ("FIRMWARE-101.bin").
std::string EntryFileName(const PayloadEntry& entry);

// Lists the entries on out (type, id, size) and with options.extractDir writes each to its
// file there. 0, or STATUS_RUNNER_ERROR with a message on err when a file cannot be written.
int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err);

}  // namespace fw::tools

// The payload command: the entries built into the program, listed and written out.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "target/payload_store.h"
#include "tools/options.h"

namespace fw::tools {

// The file an entry is written to: TYPE-ID.bin ("FIRMWARE-101.bin").
std::string EntryFileName(std::u16string_view typeName, std::uint32_t id);

// Lists the entries of the build's record on out (type, id, size, CRC-32) and with
// options.extractDir writes each to its file there. 0, or STATUS_RUNNER_ERROR with a message on err
// when a file cannot be written.
int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err);

}  // namespace fw::tools

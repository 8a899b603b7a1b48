// The inspect command: a built device program's payload resources checked against its record.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/payload_store.h"
#include "platform/host/expected.h"
#include "tools/options.h"

namespace fw::tools {

// Where the build files the record of what it put into the other resources (payload.rc.in).
inline constexpr std::u16string_view RECORD_TYPE = u"CHECKSUMS";
inline constexpr std::uint32_t RECORD_ID = 1;
// A program holds at most the image area's 31.5 MB of image beside its code: anything far larger
// is no device program and is not read into memory.
inline constexpr std::uint64_t MAX_PROGRAM_SIZE = std::uint64_t{128} << 20;

// A program file the user named, read within that bound; one line when it cannot be.
Expected<std::vector<std::uint8_t>> ReadProgramFile(const std::string& path);

// The record resource's rows (the text of payload_record.inc); an error for a line it cannot read.
Expected<std::vector<PayloadChecksum>> ParseRecordText(std::span<const std::uint8_t> text);

// Lists the program file options.dir names as payload lists the runner's own: 0 when every entry
// holds its recorded bytes, STATUS_PAYLOAD_DIFFERS when one does not (or the record is missing),
// STATUS_RUNNER_ERROR with a message on err for a file that is not such a program.
int InspectCommand(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace fw::tools

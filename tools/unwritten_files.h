// What the device could not write in its file system during a run, and why, for the runner to say.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/call_record.h"

namespace fw::tools {

// One line for each file the run's file calls failed to create, write or move into place (a
// settings file the device then silently lacks), saying what on the host stopped it: a file
// where a folder is needed, a folder or file that cannot be written, a link leading outside
// the device folder. Calls the power cut answered are the cut's, and left out. filesFolder is
// the device's DIR/files as it is after the run.
std::vector<std::string> UnwrittenFileLines(const std::vector<sim::SimCall>& fileCalls,
                                            const std::filesystem::path& filesFolder);

}  // namespace fw::tools

// The files a run writes beside the device (--report, --trace): never a part of the device folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/expected.h"

namespace fw::tools {

// One output of a run: what it is called in messages ("the report file") and where it goes.
struct RunOutput {
  std::string what;
  std::filesystem::path path;
};

// Checked before the run changes anything, without opening any of them: one line
// "cannot write <what> <path>: <why>" for an output that is the device folder or one of its files
// (by name, or through a symbolic or hard link), lies within the folder, is a FIFO, a device or a
// folder (or a link to one), lies in a folder that does not exist, or names the same file as
// another output. deviceDir need not exist yet (a device made on first use).
Expected<void> CheckRunOutputs(const std::filesystem::path& deviceDir,
                               const std::vector<RunOutput>& outputs);

}  // namespace fw::tools

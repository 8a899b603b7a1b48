// Replacing a settings file so that a power cut leaves it as it was or whole.
#pragma once

#include "platform/platform.h"

namespace fw {

// Writes text (UTF-16LE, no terminator) in one write to path + ".new", made anew (a ".new" left
// by an earlier cut is replaced), and flushes it to its storage before closing it; then removes
// the file at path, if any, and moves the new file into its place. A new file that cannot be
// made, did not receive all of text or could not be flushed leaves the old file as it was (and
// the new one is removed). Results are not reported: the carry-over goes on with the next file
// whatever happens.
void ReplaceSettingsFile(Platform& platform, TextView path, TextView text);

}  // namespace fw

// The console dialogue: the confirmation, the yes/no questions and the reboot program.
#pragma once

#include "platform/platform.h"

namespace fw {

// The confirmation character; in silent mode prints "Y\n" and answers 'y'. Reads exactly one
// character otherwise; the end of input answers 0 (declined).
WideChar ReadConfirmation(Platform& platform, bool silentMode);
// A yes/no answer; in silent mode, and at the end of input, prints silentText and answers
// silentAnswer.
bool ReadYesNo(Platform& platform, bool silentMode, TextView silentText, bool silentAnswer);
// Starts "\windows\reboot.exe 1" and waits while its exit code reads EXIT_CODE_STILL_ACTIVE.
void LaunchReboot(Platform& platform);

}  // namespace fw

// The console dialogue: the confirmation, the closing yes/no questions and the reboot program.
#include "core/dialogue.h"

namespace fw {

namespace {
const WideChar REBOOT_PROGRAM[] = FW_TEXT("\\windows\\reboot.exe");
const WideChar REBOOT_COMMAND_LINE[] = FW_TEXT("1");
const uint32_t REBOOT_POLL_MS = 100;
}  // namespace

WideChar ReadConfirmation(Platform& platform, bool silentMode) {
  if (silentMode) {
    platform.ConsolePrint(FW_TEXT("Y\n"));
    return 'y';
  }
  // One character only: whatever follows stays in the input for the next question.
  const int32_t c = platform.ConsoleReadChar();
  if (c == CONSOLE_END_OF_INPUT) return 0;
  return static_cast<WideChar>(c);
}

bool ReadYesNo(Platform& platform, bool silentMode, TextView silentText, bool silentAnswer) {
  if (!silentMode) {
    for (;;) {
      const int32_t c = platform.ConsoleReadChar();
      // Nobody is left to answer: take the answer that loses nothing and reboots nothing unasked,
      // and show it as silent mode does.
      if (c == CONSOLE_END_OF_INPUT) break;
      switch (static_cast<WideChar>(c)) {
        case 'Y':
        case 'y':
          return true;
        case 'N':
        case 'n':
          return false;
        default:
          break;  // carriage return, line feed and anything else: read on
      }
    }
  }
  platform.ConsolePrint(silentText);
  return silentAnswer;
}

void LaunchReboot(Platform& platform) {
  Handle process = INVALID_HANDLE;
  if (platform.StartProgram(REBOOT_PROGRAM, REBOOT_COMMAND_LINE, PROCESS_NEW_CONSOLE, &process) ==
      0) {
    return;  // a failed start is not reported
  }
  uint32_t exitCode = 0;
  do {
    // A query that fails reads nothing, so it ends the wait instead of spinning on a stale code.
    exitCode = 0;
    (void)platform.QueryExitCode(process, &exitCode);
    platform.Pause(REBOOT_POLL_MS);
  } while (exitCode == EXIT_CODE_STILL_ACTIVE);
  platform.CloseObject(process);
}

}  // namespace fw

// The console dialogue: the confirmation, the closing yes/no questions and the reboot program.
#include "core/dialogue.h"

namespace fw {

namespace {
constexpr std::u16string_view REBOOT_PROGRAM = u"\\windows\\reboot.exe";
constexpr std::u16string_view REBOOT_COMMAND_LINE = u"1";
constexpr std::uint32_t REBOOT_POLL_MS = 100;
}  // namespace

char16_t ReadConfirmation(Platform& platform, bool silentMode) {
  if (silentMode) {
    platform.ConsolePrint(u"Y\n");
    return u'y';
  }
  // One character only: whatever follows stays in the input for the next question.
  const std::int32_t c = platform.ConsoleReadChar();
  if (c == CONSOLE_END_OF_INPUT) return 0;
  return static_cast<char16_t>(c);
}

bool ReadYesNo(Platform& platform, bool silentMode, std::u16string_view silentText,
               bool silentAnswer) {
  if (!silentMode) {
    for (;;) {
      const std::int32_t c = platform.ConsoleReadChar();
      // Nobody is left to answer: take the answer that loses nothing and reboots nothing unasked,
      // and show it as silent mode does.
      if (c == CONSOLE_END_OF_INPUT) break;
      switch (static_cast<char16_t>(c)) {
        case u'Y':
        case u'y':
          return true;
        case u'N':
        case u'n':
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
  std::uint32_t exitCode = 0;
  do {
    // A query that fails reads nothing, so it ends the wait instead of spinning on a stale code.
    exitCode = 0;
    (void)platform.QueryExitCode(process, &exitCode);
    platform.Pause(REBOOT_POLL_MS);
  } while (exitCode == EXIT_CODE_STILL_ACTIVE);
  platform.CloseObject(process);
}

}  // namespace fw

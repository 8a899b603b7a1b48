// Parsing the runner's command line and its help texts.
#include "tools/options.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/host/text.h"
#include "tools/nearest_name.h"

namespace fw::tools {
namespace {

constexpr std::string_view OVERVIEW_HELP =
    "Usage: fwupdate-sim COMMAND [OPTION]...\n"
    "Runs the firmware updater on a simulated device kept in a folder.\n"
    "\n"
    "Commands:\n"
    "  init [--legacy] DIR                 make a new device in DIR\n"
    "  run [OPTION]... [-- ARGUMENT TEXT]  run the updater on a device\n"
    "  show [--json] [--check] DIR...      show what a device holds, or a fleet's table\n"
    "  restart DIR                         restart a device, booting the image on its chips\n"
    "  payload [--json] [--extract DIR [--force]]\n"
    "                                      list the payload built into this program\n"
    "  inspect [--json] FILE               check the payload a built fwupdate.exe carries\n"
    "\n"
    "'fwupdate-sim COMMAND --help' describes a command; 'fwupdate-sim --version' gives the\n"
    "program's version and the model and version of the payload built into it.\n"
    "\n"
    "Exit status: run ends with the updater's status (0: the update ran or was declined,\n"
    "1: it could not begin or go on); 2: a usage error, or a device folder or host file that\n"
    "cannot be used, a device that does not start, a power cut that did not strike; 3: the\n"
    "run stopped before the updater's end (the power failed, the updater's process ended,\n"
    "or the device would wait for ever). restart ends with 1 when the device does not start.\n";

constexpr std::string_view INIT_HELP =
    "Usage: fwupdate-sim init [--legacy] DIR\n"
    "Makes a new simulated device in DIR, which is created when missing; a folder that exists\n"
    "and is not empty is refused. The device: registry.reg (its registry, a REGEDIT4 file;\n"
    "the registry editor's version 5 export, UTF-16 with CR LF lines, may take its place and is\n"
    "written back in that form), files/ (its file system), nor1.bin and nor2.bin (two 16 MiB\n"
    "NOR chips of 128 blocks of 128 KiB, 512-byte sectors) and its state (with the timing\n"
    "model of the chips).\n"
    "\n"
    "  --legacy  a device still on the first firmware release (\"Version\" \"V1.0\")\n"
    "  --help    show this text\n"
    "\n"
    "Exit status: 0 when the device was made, 2 otherwise.\n";

constexpr std::string_view RUN_HELP =
    "Usage: fwupdate-sim run [--device DIR] [--trace FILE] [--report FILE] [--no-wait]\n"
    "                        [--pace FACTOR] [--fault FAULT]... [--assume-recovered]\n"
    "                        [--program FILE [--check-alignment] [--test-build]]\n"
    "                        [-- ARGUMENT TEXT]\n"
    "Runs the updater on a simulated device and saves the device afterwards. Standard output\n"
    "carries the updater's console and nothing else; standard input answers its questions.\n"
    "Answers are read one character at a time, as on the device, and need no Enter: the\n"
    "confirmation takes the first character (anything but y or Y declines), each later\n"
    "question the first y or n. What else is typed stays and answers later questions: 'yn'\n"
    "at the confirmation also answers the next question with n.\n"
    "The words after \"--\" are joined by single spaces into the updater's argument text:\n"
    "'-- -s' is a silent run, and -- \"  -s\" passes the leading blanks.\n"
    "\n"
    "  --device DIR   the device folder (default ./sim-device, made as init makes one when\n"
    "                 missing)\n"
    "  --trace FILE   write one line per platform call to FILE: flash requests by name with\n"
    "                 their block or sector (ERASE_BLOCK block 6), keys, files and devices by\n"
    "                 name after their open, and \"<- injected fault\" where a fault answered\n"
    "  --no-wait      the updater's pauses return at once instead of sleeping\n"
    "  --pace FACTOR  play the run at the device's speed times FACTOR: each flash request\n"
    "                 takes its time on the device (the timing model in DIR/state) divided\n"
    "                 by FACTOR; --pace 1 shows what the operator sees. Without it a run goes\n"
    "                 as fast as it can\n"
    "  --fault FAULT  inject a fault; may be given more than once:\n"
    "                   erase:CHIP:BLOCK[:TIMES]   an erase of that block fails\n"
    "                   write:CHIP:SECTOR[:TIMES]  a write of that sector fails\n"
    "                   read:CHIP:SECTOR[:TIMES]   a read of that sector fails\n"
    "                   flip:CHIP:SECTOR[:TIMES]   a read of that sector flips one bit\n"
    "                   nand:BLOCK[:TIMES]         a NAND block erase fails\n"
    "                   power:COUNT                the power fails after COUNT flash requests\n"
    "                   powerfile:COUNT            the power fails after COUNT file changes\n"
    "                                              (writes, removals and moves of files)\n"
    "                   end:COUNT                  the updater's process ends after COUNT\n"
    "                                              flash requests, as Ctrl-C does: no power cut\n"
    "                 CHIP is 1 or 2; without TIMES every request at that place meets it.\n"
    "                 A fault that no request of the update can meet (a block or sector the\n"
    "                 update never touches, nand on a device past the first release) is\n"
    "                 refused before the run; one that met no request is named after it, and\n"
    "                 a power count the run never reached turns a status 0 into 2\n"
    "  --assume-recovered\n"
    "                 the device did not start (a run left its chips without a whole image\n"
    "                 and it was restarted), its image was restored by other means (the boot\n"
    "                 loader, a programmer), and this is the run after that recovery. Without\n"
    "                 it such a device is refused with status 2; one still running on such\n"
    "                 chips needs no recovery: the run is the way back\n"
    "  --report FILE  write a record of the run to FILE as one JSON object (below)\n"
    "  --program FILE run FILE, a device program for ARM Windows CE that this project built\n"
    "                 (fwupdate-armv4i-check.exe), on an emulated ARM CPU in place of the\n"
    "                 updater built into this runner: its own bytes, its own payload, every\n"
    "                 import it makes from COREDLL.dll answered by the simulated device. FILE\n"
    "                 is checked as the CE loader would first; what the device would not\n"
    "                 forgive (an undefined instruction, an access outside its memory, the\n"
    "                 stack past its reserve, an import the runner does not answer) stops the\n"
    "                 run with the PC and status 2. Needs Unicorn (libunicorn-dev)\n"
    "  --check-alignment\n"
    "                 with --program: an unaligned 2- or 4-byte access stops the program, as\n"
    "                 the device raises a datatype misalignment there (slower: every\n"
    "                 instruction is watched, which also places each fault exactly)\n"
    "  --test-build   with --program: FILE is the project's ARM test build, which takes the\n"
    "                 storage manager from the test-only storeapi_standin.dll\n"
    "  --help         show this text\n"
    "\n"
    "Every run ends by saying on standard error how long the device itself would take for\n"
    "it (\"on the device: about 4 min 25 s\"), by the timing model in DIR/state.\n"
    "\n"
    "A power cut (power:, powerfile:) is a restart: the device comes up on the next run\n"
    "without the flash drivers. The updater's process ending (Ctrl-C, a termination signal,\n"
    "end:), as when its console is closed or it is killed, is not: the device keeps running,\n"
    "the flash drivers stay loaded, and the updater can be run again at once. However the run\n"
    "ended, once it erased or wrote the chips and left no whole, verified image there, the\n"
    "device does not start at its next restart: run the update again before one. With --no-wait\n"
    "a wait that the device would never leave (the flash claim of a first-release device\n"
    "still held by an earlier run) stops the run there.\n"
    "\n"
    "The report (--report): \"outcome\" is what the run did, by what the device saw:\n"
    "  updated          the chips hold this payload's image, verified, and the updater ended\n"
    "                   with 0\n"
    "  declined         the updater ended before any erase with 0 (the operator said no, or\n"
    "                   input ended at the confirmation)\n"
    "  refused          it ended before any erase with 1; \"reason\" says why: wrong-model,\n"
    "                   damaged-program, payload-entry, drivers, no-device, geometry,\n"
    "                   too-large, out-of-memory, or unknown\n"
    "  unverified       it ended after an erase without this payload's image verified;\n"
    "                   \"reason\": erase-failed, read-failed, verify-failed, write-failed,\n"
    "                   or unknown\n"
    "  power-cut        the power failed during the run\n"
    "  process-ended    the updater's process ended during the run\n"
    "  stopped-waiting  the device would wait for ever, so the run stopped there\n"
    "  program-fault    --program: the ARM program was stopped (\"reason\": what the device\n"
    "                   would not forgive: undefined-instruction, unmapped-fetch,\n"
    "                   unmapped-access, write-protected, fetch-protected, stack-overflow,\n"
    "                   unaligned-access, bad-argument; the runner's: unanswered-import,\n"
    "                   unsupported, runner-error), with \"pc\" and \"function\"\n"
    "  not-run          the runner refused before the updater started (\"reason\":\n"
    "                   does-not-start, fault-cannot-strike, or runner-error)\n"
    "The reasons are read from the updater's own messages, the one place it gives them.\n"
    "Then: \"status\" (this program's exit status), \"device\" (the folder), \"started\" and\n"
    "\"ended\" (UTC, as 2026-12-20T17:30:36Z); not-run ends there. A run that began goes on\n"
    "with \"sysObjectId\", \"modelName\" and \"registryVersion\" (the registry's, each\n"
    "{\"before\", \"after\"}, null where missing), \"chipsVersion\", \"running\", \"starts\",\n"
    "\"whyNotStarting\" and \"damagedImage\" after the run (as show --json has them: see\n"
    "'fwupdate-sim show --help'), \"payload\" ({\"modelName\", \"version\"} of this program's\n"
    "payload), \"image\" ({\"verified\", \"crc32\"}: the chips' CRC-32 over the image's length,\n"
    "8 hex digits), \"deviceTime\" ({\"micros\", \"text\"}), \"faults\" ([{\"fault\",\n"
    "\"struck\"}], as given), \"inputEnded\" (the updater read past the end of its input) and\n"
    "\"transcript\" (its console output), and with --program \"cpu\" ({\"instructions\"}). The\n"
    "file is emptied before the run; one that cannot be written is refused with status 2\n"
    "before the run.\n"
    "\n"
    "Exit status: the updater's (0: the update ran or was declined, 1: it could not begin or\n"
    "go on); 2: a usage error, a device folder that cannot be used, a device that does not\n"
    "start, a power count the run never reached, a --program FILE refused or faulted; 3: the\n"
    "run stopped there: the power failed (the device comes up on the next run as after a\n"
    "restart, or does not start: a cut after the first block erase that left the image\n"
    "incomplete damages it), the updater's process ended, or the device would wait for ever.\n";

constexpr std::string_view SHOW_HELP =
    "Usage: fwupdate-sim show [--json] [--check] DIR...\n"
    "Shows what the simulated device in DIR holds: the model and version in its registry, a\n"
    "map of both NOR chips with one character per block and whether they hold the image built\n"
    "into this program, flash driver keys and files left behind, the settings files in\n"
    "\\NANDFlash decoded and checked, and the restarts, reboots, power losses and NAND formats\n"
    "recorded, with a NAND format a power cut interrupted and a device that does not start,\n"
    "and the last runs from DIR/history.\n"
    "\n"
    "With several DIRs, one row per device: DEVICE (the folder), SYSOBJECTID (the registry's\n"
    "SysObjectID), REGISTRY (its Version), CHIPS (the version of this payload's image when the\n"
    "chips hold it; damaged, erased or other), VERIFIED, RESTART (pending: a flash claim held,\n"
    "or this payload's image not yet booted), LAST RUN and WHEN (its outcome and UTC time, or\n"
    "never), then in capitals what needs a person: DOES NOT START (a restart found the image\n"
    "a run left damaged), WILL NOT START if restarted (a run left the image damaged and the\n"
    "device still runs: re-run the update first), WRONG MODEL (this payload is not for its\n"
    "SysObjectID: the update refuses it), NAND FORMAT INTERRUPTED, NOT A DEVICE.\n"
    "\n"
    "DIR/history keeps the last 10 attempts on the device, one line each: the UTC time, the\n"
    "outcome and its reason, the registry's version before -> what the chips hold after (this\n"
    "payload's version when they hold its image, verified; - when a run left no whole image;\n"
    "else the version before), then the registry's version when it is not the chips' yet:\n"
    "  2026-12-20T17:30:36Z updated \"V1.1\" -> \"V1.3\" (registry \"V1.1\" until the next start)\n"
    "The outcomes:\n"
    "  updated          status 0, the chips hold this payload's image, verified\n"
    "  declined         status 0 before any flash block was erased\n"
    "  unverified       the flash was changed but the chips do not hold the image, verified\n"
    "  power-cut        the power failed during the run\n"
    "  process-ended    the updater's process ended (a signal, an end fault)\n"
    "  stopped-waiting  the device would wait for ever (a flash claim held)\n"
    "  refused          the updater refused before anything changed\n"
    "  not-run          the runner refused before the updater started\n"
    "The reasons are those of run --report (see 'fwupdate-sim run --help').\n"
    "\n"
    "  --json   the same records as a JSON array, one object per device; a folder that is no\n"
    "           device has \"folder\" and \"error\" only. The fields (the run's report has\n"
    "           these names too):\n"
    "             folder           the device folder, as given\n"
    "             sysObjectId      the registry's SysObjectID, the model the updater checks\n"
    "             modelName        the registry's ModelName\n"
    "             wrongModel       this payload is not for that SysObjectID\n"
    "             registryVersion  the registry's Version (it follows the chips at a start)\n"
    "             chips            payload, damaged, erased or other: the chips against this\n"
    "                              payload's image\n"
    "             chipsVersion     what the chips hold: this payload's version when they\n"
    "                              hold its image, verified; null when a run left them without\n"
    "                              a whole image; else the version the device started with\n"
    "             verified         the chips hold this payload's image, verified\n"
    "             restartPending   a flash claim held, or this payload's image not booted yet\n"
    "             running          the device is up\n"
    "             starts           it starts at its next restart\n"
    "             whyNotStarting   null, or why it does not start\n"
    "             damagedImage     {\"chip\", \"block\"}: the first damaged block, or null\n"
    "             nandFormatInterrupted, nandBlocksErased\n"
    "                              a NAND format a power cut interrupted, and its blocks erased\n"
    "             lastRun, history the last run, and every run kept: {\"time\", \"outcome\",\n"
    "                              \"reason\", \"registryVersion\" {\"before\", \"after\"},\n"
    "                              \"chipsVersion\"}\n"
    "             historyError     null, or what is wrong with the history file\n"
    "  --check  status 1 when the chips of any device do not hold this payload's image,\n"
    "           verified\n"
    "  --help   show this text\n"
    "\n"
    "Exit status: 0 when every DIR is a device (and with --check, each holds the image), 1\n"
    "when --check finds one that does not, 2 when a DIR is not a device.\n";

constexpr std::string_view RESTART_HELP =
    "Usage: fwupdate-sim restart DIR\n"
    "Restarts the simulated device in DIR as its reset button would: the flash claim marker is\n"
    "cleared, the loaded devices are back to the boot devices, and the restart is counted.\n"
    "When the chips hold the image built into this program, verified, the device boots it:\n"
    "the model and version its description carries (\"ModelName\", \"Version\") are set in\n"
    "the registry (SOFTWARE\\QUENVIK), so the next run sees the new release. Another image\n"
    "leaves the registry alone. A run that ends in a restart (the flash driver's at the end\n"
    "of a legacy update, the reboot program, a power failure) boots the same way. A device\n"
    "whose chips a run left without a whole, verified image does not start, and the restart\n"
    "says so; it stays down until a run --assume-recovered after its recovery.\n"
    "\n"
    "  --help  show this text\n"
    "\n"
    "Exit status: 0 when the device restarted and started, 1 when it restarted and does not\n"
    "start (its image is damaged), 2 when it could not be restarted.\n";

constexpr std::string_view PAYLOAD_HELP =
    "Usage: fwupdate-sim payload [--json] [--extract DIR [--force]]\n"
    "Lists the payload entries built into this program, one per line: type, id, size in\n"
    "bytes, the CRC-32 the build recorded and the CRC-32 of the bytes actually there.\n"
    "\n"
    "  --json         the same as one JSON object: \"modelName\" and \"version\" (the\n"
    "                 description's), \"matches\" (every entry holds its recorded bytes) and\n"
    "                 \"entries\", each {\"type\", \"id\", \"size\", \"crc32\" (recorded; null\n"
    "                 when not), \"actualCrc32\" and \"actualSize\" (null: no such entry),\n"
    "                 \"matches\"}\n"
    "  --extract DIR  also write the entries to DIR (created when missing) as a payload\n"
    "                 folder, under the names the build takes from FW_PAYLOAD_DIR: image.bin\n"
    "                 (the image), description.reg (its description), norfmd.dll (the NOR\n"
    "                 flash driver), fsdcs.dll (the shared-lock library). A DIR that holds\n"
    "                 anything is refused, so that an edited payload is not overwritten\n"
    "  --force        with --extract: write into a DIR that holds files, replacing the four\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 when listed (and written) and every entry holds its recorded bytes, 1\n"
    "when one does not, 2 otherwise.\n";

constexpr std::string_view INSPECT_HELP =
    "Usage: fwupdate-sim inspect [--json] FILE\n"
    "Lists the payload a built device program (fwupdate.exe, any of the Windows builds) carries\n"
    "as payload lists this one's: the description's model and version, then per entry its\n"
    "type, id, recorded size, the CRC-32 the build recorded and the CRC-32 of the bytes there.\n"
    "\n"
    "  --json  the same as one JSON object, as payload --json prints it\n"
    "  --help  show this text\n"
    "\n"
    "Exit status: 0 when every entry holds its recorded bytes, 1 when one does not or the\n"
    "program carries no record, 2 when FILE is not such a program.\n";

struct CommandSyntax {
  std::string_view name;
  Command command;
  bool takesDir;  // one DIR argument
};

constexpr std::array<CommandSyntax, 6> COMMANDS{{
    {"init", Command::Init, true},
    {"run", Command::Run, false},
    {"show", Command::Show, true},
    {"restart", Command::Restart, true},
    {"payload", Command::Payload, false},
    {"inspect", Command::Inspect, false},
}};

enum class OptionId {
  Legacy,
  Device,
  Trace,
  NoWait,
  Pace,
  Fault,
  Extract,
  AssumeRecovered,
  Json,
  Check,
  Report,
  Force,
  Program,
  CheckAlignment,
  TestBuild
};

struct OptionSyntax {
  Command command;
  std::string_view name;
  OptionId id;
  std::string_view valueName;  // empty: a flag
};

constexpr std::array<OptionSyntax, 17> OPTIONS{{
    {Command::Init, "--legacy", OptionId::Legacy, ""},
    {Command::Run, "--device", OptionId::Device, "DIR"},
    {Command::Run, "--trace", OptionId::Trace, "FILE"},
    {Command::Run, "--no-wait", OptionId::NoWait, ""},
    {Command::Run, "--pace", OptionId::Pace, "FACTOR"},
    {Command::Run, "--fault", OptionId::Fault, "FAULT"},
    {Command::Run, "--assume-recovered", OptionId::AssumeRecovered, ""},
    {Command::Run, "--report", OptionId::Report, "FILE"},
    {Command::Run, "--program", OptionId::Program, "FILE"},
    {Command::Run, "--check-alignment", OptionId::CheckAlignment, ""},
    {Command::Run, "--test-build", OptionId::TestBuild, ""},
    {Command::Payload, "--extract", OptionId::Extract, "DIR"},
    {Command::Payload, "--force", OptionId::Force, ""},
    {Command::Payload, "--json", OptionId::Json, ""},
    {Command::Inspect, "--json", OptionId::Json, ""},
    {Command::Show, "--json", OptionId::Json, ""},
    {Command::Show, "--check", OptionId::Check, ""},
}};

const CommandSyntax* FindCommand(std::string_view name) {
  for (const CommandSyntax& syntax : COMMANDS) {
    if (syntax.name == name) return &syntax;
  }
  return nullptr;
}

const OptionSyntax* FindOption(Command command, std::string_view name) {
  for (const OptionSyntax& syntax : OPTIONS) {
    if (syntax.command == command && syntax.name == name) return &syntax;
  }
  return nullptr;
}

// How much slower or faster than the device a paced run may play.
constexpr double MIN_PACE = 0.01;
constexpr double MAX_PACE = 1000000;

// Quoted, with control bytes escaped so that an error stays on one line.
std::string Quote(std::string_view text) { return "'" + EscapeForMessage(text) + "'"; }

std::string SeeHelp(std::string_view command) {
  std::string text = " (see '";
  text += PROGRAM_NAME;
  if (!command.empty()) {
    text += ' ';
    text += command;
  }
  text += " --help')";
  return text;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

// Every usage error ends with where to read more: the command's help, or the program's.
Unexpected Refuse(std::string what, std::string_view command) {
  return Unexpected(std::move(what) + SeeHelp(command));
}

// --- Usage errors that suggest the likely fix ---

// "; did you mean NAME?" when a known name is near typed, else nothing.
std::string DidYouMean(std::string_view typed, std::span<const std::string_view> names) {
  const std::string_view nearest = NearestName(typed, names);
  return nearest.empty() ? std::string() : "; did you mean " + std::string(nearest) + "?";
}

std::string UnknownCommand(std::string_view typed) {
  std::vector<std::string_view> names;
  names.reserve(COMMANDS.size());
  for (const CommandSyntax& syntax : COMMANDS) names.push_back(syntax.name);
  return (typed.starts_with("-") ? "unknown option " : "unknown command ") + Quote(typed) +
         DidYouMean(typed, names);
}

// Tries at the updater's silent switch, which goes to the updater, not to run.
bool LooksLikeSilentSwitch(std::string_view arg) {
  return arg == "-s" || arg == "-S" || arg == "/s" || arg == "/S" || arg == "--silent" ||
         arg == "--s";
}

std::string UnknownOption(Command command, std::string_view commandName, std::string_view name) {
  if (command == Command::Run && LooksLikeSilentSwitch(name)) {
    return "run: " + Quote(name) + " is no option of run; the updater's own switch goes after " +
           "--: run ... -- -s";
  }
  std::vector<std::string_view> names;
  std::string_view otherCommand;
  for (const OptionSyntax& syntax : OPTIONS) {
    if (syntax.command == command) names.push_back(syntax.name);
    if (syntax.command != command && syntax.name == name) {
      for (const CommandSyntax& owner : COMMANDS) {
        if (owner.command == syntax.command && otherCommand.empty()) otherCommand = owner.name;
      }
    }
  }
  std::string text = "unknown option " + Quote(name) + " for " + std::string(commandName);
  if (!otherCommand.empty()) return text + "; it is an option of " + std::string(otherCommand);
  return text + DidYouMean(name, names);
}

// An argument run takes no word for: a device folder given without --device, most likely.
std::string UnexpectedRunArgument(std::string_view arg) {
  if (LooksLikeSilentSwitch(arg)) {
    return "run: unexpected argument " + Quote(arg) + "; the updater's own switch goes after " +
           "--: run ... -- -s";
  }
  return "run: unexpected argument " + Quote(arg) + "; did you mean --device " +
         EscapeForMessage(arg) + "? (the updater's arguments go after '--')";
}

// Stores one option's value, or says why the value is not usable.
Expected<void> Apply(const OptionSyntax& syntax, std::string_view value, Options& options) {
  if (!syntax.valueName.empty() && value.empty()) {
    return Unexpected(std::string(syntax.name) + " needs a non-empty " +
                      std::string(syntax.valueName));
  }
  switch (syntax.id) {
    case OptionId::Legacy:
      options.legacy = true;
      return {};
    case OptionId::Device:
      options.dir = value;
      return {};
    case OptionId::Trace:
      options.traceFile = value;
      return {};
    case OptionId::Report:
      options.reportFile = value;
      return {};
    case OptionId::NoWait:
      options.noWait = true;
      return {};
    case OptionId::Pace: {
      const std::string text(value);
      char* end = nullptr;
      const double factor = std::strtod(text.c_str(), &end);
      // Digits and a point only: no sign, exponent, blank, "inf" or "nan".
      const bool plain = text.find_first_not_of("0123456789.") == std::string::npos;
      if (!plain || end != text.c_str() + text.size() || !(factor >= MIN_PACE) ||
          factor > MAX_PACE) {
        return Unexpected("--pace " + Quote(value) +
                          ": FACTOR must be a number from 0.01 to 1000000");
      }
      options.pace = factor;
      return {};
    }
    case OptionId::Fault: {
      const Expected<sim::Fault> fault = sim::ParseFault(value);
      if (!fault) return Unexpected(fault.error());
      options.faults.push_back(*fault);
      return {};
    }
    case OptionId::Extract:
      options.extractDir = value;
      return {};
    case OptionId::AssumeRecovered:
      options.assumeRecovered = true;
      return {};
    case OptionId::Json:
      options.json = true;
      return {};
    case OptionId::Check:
      options.check = true;
      return {};
    case OptionId::Force:
      options.force = true;
      return {};
    case OptionId::Program:
      options.program = value;
      return {};
    case OptionId::CheckAlignment:
      options.checkAlignment = true;
      return {};
    case OptionId::TestBuild:
      options.testBuild = true;
      return {};
  }
  return Unexpected(std::string());  // not reached: the switch names every option
}

}  // namespace

Expected<Options> ParseOptions(std::span<const std::string_view> args) {
  Options options;
  if (args.empty()) return Refuse("no command given", {});
  if (IsHelp(args[0])) {
    options.help = true;
    return options;
  }
  if (args[0] == "--version") {
    if (args.size() > 1) return Refuse("--version takes nothing after it", {});
    options.version = true;
    return options;
  }
  const CommandSyntax* command = FindCommand(args[0]);
  if (command == nullptr) {
    return Refuse(UnknownCommand(args[0]), {});
  }
  options.command = command->command;
  const std::string commandName(command->name);

  std::vector<std::string_view> positional;
  std::vector<const OptionSyntax*> given;  // each option but --fault is given at most once
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      if (options.command == Command::Run) {
        for (std::size_t word = i + 1; word < args.size(); ++word) {
          if (word > i + 1) options.argumentText += ' ';
          options.argumentText += args[word];
        }
      } else {
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          args.end());
      }
      break;
    }
    if (IsHelp(arg)) {
      options.help = true;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
    const std::string_view name = arg.substr(0, equals);
    const OptionSyntax* syntax = FindOption(options.command, name);
    if (syntax == nullptr) {
      return Refuse(UnknownOption(options.command, commandName, name), commandName);
    }
    if (syntax->id != OptionId::Fault) {
      if (std::ranges::find(given, syntax) != given.end()) {
        return Refuse(std::string(name) + " given twice; give it once", commandName);
      }
      given.push_back(syntax);
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (syntax->valueName.empty()) {
        return Refuse(std::string(name) + " takes no value", commandName);
      }
      value = arg.substr(equals + 1);
    } else if (!syntax->valueName.empty()) {
      if (i + 1 == args.size()) {
        return Refuse(std::string(name) + " needs a " + std::string(syntax->valueName),
                      commandName);
      }
      value = args[++i];
    }
    if (const Expected<void> applied = Apply(*syntax, value, options); !applied) {
      return Refuse(applied.error(), commandName);
    }
  }
  if (options.help) return options;
  if (options.force && options.extractDir.empty()) {
    return Refuse("--force goes with --extract DIR only", commandName);
  }
  if ((options.checkAlignment || options.testBuild) && options.program.empty()) {
    return Refuse(std::string(options.checkAlignment ? "--check-alignment" : "--test-build") +
                      " goes with --program FILE only",
                  commandName);
  }

  if (command->takesDir) {
    if (positional.empty()) return Refuse(commandName + ": missing DIR", commandName);
    if (positional[0].empty()) return Refuse(commandName + ": DIR is empty", commandName);
    options.dir = positional[0];
    // show looks at a fleet: every DIR given, one row each.
    const std::size_t taken = options.command == Command::Show ? positional.size() : 1;
    for (std::size_t i = 0; i < taken; ++i) {
      if (positional[i].empty()) return Refuse(commandName + ": DIR is empty", commandName);
      options.dirs.emplace_back(positional[i]);
    }
    positional.erase(positional.begin(), positional.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  if (!positional.empty() && options.command == Command::Run) {
    return Refuse(UnexpectedRunArgument(positional[0]), commandName);
  }
  if (options.command == Command::Inspect) {
    if (positional.empty()) return Refuse(commandName + ": missing FILE", commandName);
    if (positional[0].empty()) return Refuse(commandName + ": FILE is empty", commandName);
    options.dir = positional[0];
    positional.erase(positional.begin());
  }
  if (!positional.empty()) {
    return Refuse(commandName + ": unexpected argument " + Quote(positional[0]), commandName);
  }
  return options;
}

std::string_view HelpText(Command command) {
  switch (command) {
    case Command::None:
      return OVERVIEW_HELP;
    case Command::Init:
      return INIT_HELP;
    case Command::Run:
      return RUN_HELP;
    case Command::Show:
      return SHOW_HELP;
    case Command::Restart:
      return RESTART_HELP;
    case Command::Payload:
      return PAYLOAD_HELP;
    case Command::Inspect:
      return INSPECT_HELP;
  }
  return OVERVIEW_HELP;
}

}  // namespace fw::tools

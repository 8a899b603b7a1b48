// Parsing the runner's command line.
#include "tools/options.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "platform/host/text.h"
#include "tools/nearest_name.h"

namespace fw::tools {
namespace {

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
  NoCheckAlignment,
  TestBuild
};

struct OptionSyntax {
  Command command;
  std::string_view name;
  OptionId id;
  std::string_view valueName;  // empty: a flag
};

constexpr std::array<OptionSyntax, 18> OPTIONS{{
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
    {Command::Run, "--no-check-alignment", OptionId::NoCheckAlignment, ""},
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
    case OptionId::NoCheckAlignment:
      options.noCheckAlignment = true;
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
  // The word a new user tries first: the same texts as --help.
  if (args[0] == "help") {
    if (args.size() > 2) return Refuse("help takes one COMMAND at most", {});
    options.help = true;
    if (args.size() == 2 && !IsHelp(args[1])) {
      const CommandSyntax* named = FindCommand(args[1]);
      if (named == nullptr) return Refuse(UnknownCommand(args[1]), {});
      options.command = named->command;
    }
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
  if ((options.checkAlignment || options.noCheckAlignment || options.testBuild) &&
      options.program.empty()) {
    return Refuse(std::string(options.checkAlignment     ? "--check-alignment"
                              : options.noCheckAlignment ? "--no-check-alignment"
                                                         : "--test-build") +
                      " goes with --program FILE only",
                  commandName);
  }
  if (options.checkAlignment && options.noCheckAlignment) {
    return Refuse("--check-alignment and --no-check-alignment contradict each other", commandName);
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

}  // namespace fw::tools

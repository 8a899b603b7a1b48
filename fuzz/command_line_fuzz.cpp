// Fuzzes the command lines: the updater's argument text (the "-s" switch) and the host runner's
// argv parser, which must answer options or one error line, and whose options, written back out
// as arguments, parse to the same options.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "platform/sim/faults.h"
#include "tools/help_texts.h"
#include "tools/options.h"

namespace {

void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "command_line_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// The first token runs from the first character that is not a space to the next space; only a
// space separates (a tab is an ordinary character).
bool FirstTokenIsSilent(std::u16string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == u' ') ++at;
  std::size_t end = at;
  while (end < text.size() && text[end] != u' ') ++end;
  return end - at == 2 && text[at] == u'-' && text[at + 1] == u's';
}

void CheckSilentMode(std::u16string_view text) {
  if (fw::IsSilentMode(text) != FirstTokenIsSilent(text)) Fail("IsSilentMode disagrees");
}

bool SameFault(const fw::sim::Fault& a, const fw::sim::Fault& b) {
  return a.kind == b.kind && a.chip == b.chip && a.place == b.place && a.times == b.times;
}

bool SameOptions(const fw::tools::Options& a, const fw::tools::Options& b) {
  if (a.faults.size() != b.faults.size()) return false;
  for (std::size_t i = 0; i < a.faults.size(); ++i) {
    if (!SameFault(a.faults[i], b.faults[i])) return false;
  }
  return a.command == b.command && a.help == b.help && a.dir == b.dir && a.legacy == b.legacy &&
         a.traceFile == b.traceFile && a.noWait == b.noWait && a.argumentText == b.argumentText &&
         a.extractDir == b.extractDir && a.force == b.force && a.pace == b.pace &&
         a.version == b.version;
}

std::string_view CommandName(fw::tools::Command command) {
  switch (command) {
    case fw::tools::Command::Init:
      return "init";
    case fw::tools::Command::Run:
      return "run";
    case fw::tools::Command::Show:
      return "show";
    case fw::tools::Command::Restart:
      return "restart";
    case fw::tools::Command::Payload:
      return "payload";
    case fw::tools::Command::Inspect:
      return "inspect";
    case fw::tools::Command::None:
      break;
  }
  return {};
}

// The options as the arguments that ask for them, in one canonical order.
std::vector<std::string> Arguments(const fw::tools::Options& options) {
  using fw::tools::Command;
  std::vector<std::string> args;
  args.emplace_back(CommandName(options.command));
  if (options.legacy) args.emplace_back("--legacy");
  if (options.command == Command::Run) {
    if (!options.dir.empty()) args.insert(args.end(), {"--device", options.dir});
    if (!options.traceFile.empty()) args.insert(args.end(), {"--trace", options.traceFile});
    if (options.noWait) args.emplace_back("--no-wait");
    if (options.pace) {
      char pace[40];
      std::snprintf(pace, sizeof pace, "%.17g", *options.pace);
      args.insert(args.end(), {"--pace", pace});
    }
    for (const fw::sim::Fault& fault : options.faults) {
      args.insert(args.end(), {"--fault", fw::sim::DescribeFault(fault)});
    }
    args.emplace_back("--");
    // Words joined by single spaces come apart again at every space.
    std::size_t start = 0;
    while (true) {
      const std::size_t space = options.argumentText.find(' ', start);
      args.push_back(options.argumentText.substr(start, space - start));
      if (space == std::string::npos) break;
      start = space + 1;
    }
    if (options.argumentText.empty()) args.pop_back();
  }
  if (!options.extractDir.empty()) args.insert(args.end(), {"--extract", options.extractDir});
  if (options.force) args.emplace_back("--force");
  if (options.command == Command::Init || options.command == Command::Show ||
      options.command == Command::Restart || options.command == Command::Inspect) {
    args.insert(args.end(), {"--", options.dir});
  }
  return args;
}

fw::Expected<fw::tools::Options> Parse(const std::vector<std::string_view>& args) {
  return fw::tools::ParseOptions(std::span<const std::string_view>(args));
}

void CheckRunnerOptions(std::string_view bytes) {
  using fw::tools::Command;
  // NUL bytes separate the arguments, as they do in a process's argument block.
  std::vector<std::string_view> args;
  std::size_t start = 0;
  while (start <= bytes.size() && !bytes.empty()) {
    const std::size_t nul = bytes.find('\0', start);
    args.push_back(bytes.substr(start, nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  const fw::Expected<fw::tools::Options> options = Parse(args);
  if (!options) {
    const std::string& error = options.error();
    if (error.empty()) Fail("a usage error without its message");
    if (error.find('\n') != std::string::npos) Fail("an error of more than one line", error);
    return;
  }
  if (options->help) {
    if (fw::tools::HelpText(options->command).empty()) Fail("help without a text");
    return;
  }
  if (options->version) {
    if (options->command != Command::None || args.size() != 1) Fail("--version with more");
    return;
  }
  const Command command = options->command;
  if (command == Command::None) Fail("options without a command");
  if ((command == Command::Init || command == Command::Show || command == Command::Restart ||
       command == Command::Inspect) &&
      options->dir.empty()) {
    Fail("init, show, restart or inspect without its DIR or FILE");
  }
  if (options->pace && !(*options->pace >= 0.01 && *options->pace <= 1000000)) {
    Fail("a pace outside 0.01 to 1000000");
  }
  if (command != Command::Run && (!options->faults.empty() || options->noWait || options->pace ||
                                  !options->traceFile.empty() || !options->argumentText.empty())) {
    Fail("a run option on another command");
  }
  if (options->legacy && command != Command::Init) Fail("--legacy on another command");
  if (!options->extractDir.empty() && command != Command::Payload) {
    Fail("--extract on another command");
  }
  if (options->force && options->extractDir.empty()) Fail("--force without --extract");

  const std::vector<std::string> again = Arguments(*options);
  const std::vector<std::string_view> againViews(again.begin(), again.end());
  const fw::Expected<fw::tools::Options> reparsed = Parse(againViews);
  if (!reparsed) Fail("the options written back out do not parse", reparsed.error());
  if (!SameOptions(*options, *reparsed)) Fail("the options written back out parse differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The argument text as one character per byte, and as UTF-16LE pairs of bytes.
  std::u16string widened(data, data + size);
  CheckSilentMode(widened);
  std::u16string pairs;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    pairs.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  CheckSilentMode(pairs);

  CheckRunnerOptions(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

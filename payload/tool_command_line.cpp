// Parsing the payload tools' command line.
#include "payload/tool_command_line.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace fw::payload {

namespace {

// "--name VALUE" or "--name=VALUE" at args[i]: the value (i moved past it), or nothing when arg
// is not this option. An empty value stands for a missing one.
std::optional<std::string_view> OptionValue(std::string_view name,
                                            std::span<const std::string_view> args,
                                            std::size_t& i) {
  const std::string_view arg = args[i];
  if (!arg.starts_with(name)) return std::nullopt;
  std::string_view rest = arg.substr(name.size());
  if (!rest.empty()) {
    if (rest[0] != '=') return std::nullopt;
    return rest.substr(1);
  }
  if (i + 1 < args.size()) return args[++i];
  return std::string_view();
}

// A length in bytes: decimal digits only, within 32 bits.
std::optional<std::uint32_t> ParseBytes(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

ToolCommandLine ParseToolCommandLine(std::string_view program,
                                     std::span<const std::string_view> args, unsigned takes) {
  ToolCommandLine line;
  const std::string seeHelp = " (see '" + std::string(program) + " --help')";
  std::vector<std::string_view> folders;
  bool optionsEnded = false;
  // The first usage error is the one reported.
  auto fail = [&line](std::string message) {
    if (line.error.empty()) line.error = std::move(message);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> value;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!optionsEnded && (takes & TAKES_MODEL) != 0 &&
               (value = OptionValue("--model", args, i))) {
      if (line.model) {
        fail("--model given twice; give it once" + seeHelp);
      } else if (value->empty()) {
        fail("--model needs a non-empty NAME" + seeHelp);
      } else {
        line.model = std::string(*value);
      }
    } else if (!optionsEnded && (takes & TAKES_GENERATION) != 0 &&
               (value = OptionValue("--version", args, i))) {
      // The value goes between the quotes of a registry line: nothing there may end it.
      const bool plain = value->find_first_of("\"\\\r\n") == std::string_view::npos;
      if (line.version) {
        fail("--version given twice; give it once" + seeHelp);
      } else if (value->empty() || !plain) {
        fail("--version needs a non-empty TEXT without quotes, backslashes or line ends" + seeHelp);
      } else {
        line.version = std::string(*value);
      }
    } else if (!optionsEnded && (takes & TAKES_GENERATION) != 0 &&
               (value = OptionValue("--image-size", args, i))) {
      const std::optional<std::uint32_t> bytes = ParseBytes(*value);
      if (line.imageSize) {
        fail("--image-size given twice; give it once" + seeHelp);
      } else if (!bytes) {
        fail("--image-size needs BYTES, a decimal number, not '" + std::string(*value) + "'" +
             seeHelp);
      } else {
        line.imageSize = *bytes;
      }
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // Never taken for a folder: "payload-gen --hlep" must not make a folder of that name.
      fail("unknown option '" + std::string(arg) + "'" + seeHelp);
    } else {
      folders.push_back(arg);
    }
  }
  if (line.help) {
    line.error.clear();
    return line;
  }
  if (!line.error.empty()) return line;
  if (folders.empty() || folders[0].empty()) {
    line.error = (folders.empty() ? "missing FOLDER" : std::string("FOLDER is empty")) + seeHelp;
  } else if (folders.size() > 1) {
    line.error = "unexpected argument '" + std::string(folders[1]) + "'" + seeHelp;
  } else {
    line.folder = folders[0];
    while (line.folder.size() > 1 && line.folder.back() == '/') line.folder.pop_back();
  }
  return line;
}

}  // namespace fw::payload

// Parsing the payload tools' command line.
#include "payload/tool_command_line.h"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "flash/flash_control.h"
#include "payload/payload_checker.h"
#include "payload/payload_generator.h"
#include "platform/host/expected.h"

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

// --image-size's value: decimal digits only, and a length an image can have; else the usage
// error's words, before the pointer to --help.
Expected<std::uint32_t> ParseImageSize(std::string_view text) {
  if (text.empty()) return Unexpected(std::string("--image-size needs BYTES, a decimal number"));
  if (text.find_first_not_of("0123456789") != std::string_view::npos) {
    return Unexpected("--image-size needs BYTES, a decimal number, not '" + std::string(text) +
                      "'");
  }
  const std::string range = ": an image has " + std::to_string(BIN_MIN_SIZE) + " to " +
                            std::to_string(IMAGE_AREA_LIMIT) + " bytes";
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond 64 bits are too large all the same.
  if (ec == std::errc::result_out_of_range || value > IMAGE_AREA_LIMIT) {
    return Unexpected("--image-size " + std::string(text) + " is too large" + range);
  }
  if (value < BIN_MIN_SIZE) {
    return Unexpected("--image-size " + std::string(text) + " is too small" + range);
  }
  return static_cast<std::uint32_t>(value);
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
      const Expected<void> release = CheckReleaseVersion(*value, "--version");
      if (line.version) {
        fail("--version given twice; give it once" + seeHelp);
      } else if (!release) {
        fail(release.error() + seeHelp);
      } else {
        line.version = std::string(*value);
      }
    } else if (!optionsEnded && (takes & TAKES_GENERATION) != 0 &&
               (value = OptionValue("--image-size", args, i))) {
      const Expected<std::uint32_t> bytes = ParseImageSize(*value);
      if (line.imageSize) {
        fail("--image-size given twice; give it once" + seeHelp);
      } else if (!bytes) {
        fail(bytes.error() + seeHelp);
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

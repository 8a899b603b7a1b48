// Parsing the payload tools' command line.
#include "payload/tool_command_line.h"

#include <vector>

namespace fw::payload {

ToolCommandLine ParseToolCommandLine(std::string_view program,
                                     std::span<const std::string_view> args, bool takesModel) {
  ToolCommandLine line;
  const std::string seeHelp = " (see '" + std::string(program) + " --help')";
  std::vector<std::string_view> folders;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      line.help = true;
    } else if (!optionsEnded && takesModel && (arg == "--model" || arg.starts_with("--model="))) {
      std::string_view name = arg.substr(std::string_view("--model").size());
      if (!name.empty()) {
        name.remove_prefix(1);
      } else if (i + 1 < args.size()) {
        name = args[++i];
      }
      if (!line.error.empty()) continue;
      if (line.model) {
        line.error = "--model given twice; give it once" + seeHelp;
      } else if (name.empty()) {
        line.error = "--model needs a non-empty NAME" + seeHelp;
      } else {
        line.model = std::string(name);
      }
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // Never taken for a folder: "payload-gen --hlep" must not make a folder of that name.
      if (line.error.empty()) line.error = "unknown option '" + std::string(arg) + "'" + seeHelp;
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

// payload-check: checks a payload folder before it is built into the program.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_checker.h"
#include "payload/payload_folder.h"
#include "payload/tool_command_line.h"

namespace {

constexpr std::string_view HELP =
    "Usage: payload-check [--model NAME] FOLDER\n"
    "Checks the payload in FOLDER as the build does before it embeds one (FW_PAYLOAD_DIR):\n"
    "  image.bin        a BIN image: the sync bytes \"B000FF\", the header, every record within\n"
    "                   the file and matching its checksum, the closing record (address 0)\n"
    "                   last, and no larger than the image area of the two NOR chips\n"
    "  description.reg  holds \"ModelName\"=\"...\" and \"Version\"=\"...\", which the\n"
    "                   updater shows; the version is not empty, holds no backslash or line\n"
    "                   end, has at most 129 characters (what the next update reads back from\n"
    "                   the registry), and does not begin with \"V1.0\": every later update\n"
    "                   would take a device on it for a first-release device and low-level\n"
    "                   format its NAND flash (payload-gen --version keeps the same rule)\n"
    "  norfmd.dll       the NOR flash driver, and fsdcs.dll, the shared-lock library: not\n"
    "                   empty, and beginning with \"MZ\" as every library does\n"
    "On success one line says what was checked; otherwise one line names the file and the\n"
    "fault. A \"ModelName\" other than the default payload's is passed with a warning on\n"
    "standard error, unless --model confirms it.\n"
    "\n"
    "  --model NAME  the model the payload is meant for: a \"ModelName\" other than NAME is\n"
    "                refused, and NAME itself needs no warning (the build passes\n"
    "                FW_PAYLOAD_MODEL here)\n"
    "  --help        show this text\n"
    "\n"
    "Exit status: 0 when the payload passes, 1 when it does not, 2 for a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const fw::payload::ToolCommandLine line =
      fw::payload::ParseToolCommandLine("payload-check", args, fw::payload::TAKES_MODEL);
  if (line.help) {
    std::fwrite(HELP.data(), 1, HELP.size(), stdout);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "payload-check: %s\n", line.error.c_str());
    return 2;
  }
  if (const fw::Expected<void> folder = fw::payload::CheckFolderExists(line.folder); !folder) {
    std::fprintf(stderr, "payload-check: %s\n", folder.error().c_str());
    return 1;
  }
  const fw::Expected<fw::payload::PayloadFiles> files = fw::payload::ReadPayloadFolder(line.folder);
  const fw::Expected<void> checked =
      files ? fw::payload::CheckPayload(*files) : fw::Unexpected(files.error());
  if (!checked) {
    std::fprintf(stderr, "payload-check: %s/%s\n", line.folder.c_str(), checked.error().c_str());
    return 1;
  }
  const fw::Expected<std::string> model =
      fw::payload::CheckModelName(files->description, line.model);
  if (!model) {
    std::fprintf(stderr, "payload-check: %s/%s\n", line.folder.c_str(), model.error().c_str());
    return 1;
  }
  if (!model->empty()) {
    std::fprintf(stderr, "payload-check: warning: %s/%s\n", line.folder.c_str(), model->c_str());
  }
  std::printf("payload-check: %s passes: %s\n", line.folder.c_str(),
              fw::payload::DescribePassedPayload(*files).c_str());
  return 0;
}

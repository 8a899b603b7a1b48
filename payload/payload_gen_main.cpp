// payload-gen: writes the default synthetic payload into a folder.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_checker.h"
#include "payload/payload_folder.h"
#include "payload/payload_generator.h"
#include "payload/tool_command_line.h"

namespace {

constexpr std::string_view HELP =
    "Usage: payload-gen [--version TEXT] [--image-size BYTES] FOLDER\n"
    "Writes the default synthetic payload into FOLDER (created when missing): image.bin (a\n"
    "BIN image of random records), description.reg (the shipped description), norfmd.dll and\n"
    "fsdcs.dll (synthetic libraries). A file that already holds the same bytes is left alone.\n"
    "The build uses it when FW_PAYLOAD_DIR is not set.\n"
    "\n"
    "  --version TEXT      the description's \"Version\" instead of the shipped one, by the\n"
    "                      rule payload-check holds a release to: not empty, no quotes,\n"
    "                      backslashes or line ends, at most 129 characters, and not\n"
    "                      beginning with \"V1.0\" (the first release's)\n"
    "  --image-size BYTES  an image of this many bytes instead of the shipped length\n"
    "                      (a payload unlike the default one, to try a build or the tests)\n"
    "  --help              show this text\n"
    "\n"
    "On success one line names the folder, the version and the image's length.\n"
    "\n"
    "Exit status: 0 when written, 1 when a file cannot be written, 2 for a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const fw::payload::ToolCommandLine line =
      fw::payload::ParseToolCommandLine("payload-gen", args, fw::payload::TAKES_GENERATION);
  if (line.help) {
    std::fwrite(HELP.data(), 1, HELP.size(), stdout);
    return 0;
  }
  if (!line.error.empty()) {
    std::fprintf(stderr, "payload-gen: %s\n", line.error.c_str());
    return 2;
  }
  const fw::payload::PayloadFiles files = fw::payload::GeneratePayload(
      line.imageSize.value_or(fw::payload::SHIPPED_IMAGE_SIZE), line.version);
  const fw::Expected<void> written = fw::payload::WritePayloadFolder(line.folder, files);
  if (!written) {
    std::fprintf(stderr, "payload-gen: %s\n", written.error().c_str());
    return 1;
  }
  const std::string version(fw::payload::DescriptionVersion(files.description));
  std::printf(
      "payload-gen: made %s: a synthetic payload of version %s with an image of %zu bytes\n",
      line.folder.c_str(), version.c_str(), files.image.size());
  return 0;
}

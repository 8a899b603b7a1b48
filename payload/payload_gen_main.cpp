// payload-gen: writes the default synthetic payload into a folder.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "flash/flash_control.h"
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
    "  --version TEXT      the description's \"Version\" instead of the shipped one\n"
    "  --image-size BYTES  an image of this many bytes instead of the shipped length\n"
    "                      (a payload unlike the default one, to try a build or the tests)\n"
    "  --help              show this text\n"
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
  const std::uint32_t imageSize = line.imageSize.value_or(fw::payload::SHIPPED_IMAGE_SIZE);
  if (imageSize < fw::payload::BIN_MIN_SIZE || imageSize > fw::IMAGE_AREA_LIMIT) {
    std::fprintf(stderr,
                 "payload-gen: --image-size %u is outside %u to %u, what an image can be (see "
                 "'payload-gen --help')\n",
                 static_cast<unsigned>(imageSize), static_cast<unsigned>(fw::payload::BIN_MIN_SIZE),
                 static_cast<unsigned>(fw::IMAGE_AREA_LIMIT));
    return 2;
  }
  const fw::Expected<void> written = fw::payload::WritePayloadFolder(
      line.folder, fw::payload::GeneratePayload(imageSize, line.version));
  if (!written) {
    std::fprintf(stderr, "payload-gen: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

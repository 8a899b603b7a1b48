// payload-record: writes the checksum record of a payload folder as C++ rows for the program.
// Each row initializes one PayloadChecksum, {FW_TEXT("TYPE"), id, length, crc32}: the record is
// the body of an array of them in the device program's C++03, and of a list of them on the host.
// Whoever includes it has included platform/wide_text.h.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "device/payload_store.h"
#include "payload/payload_folder.h"
#include "platform/crc32.h"

namespace {

constexpr std::string_view HELP =
    "Usage: payload-record FOLDER OUTPUT\n"
    "Writes the checksum record of the payload in FOLDER to OUTPUT: one C++ row\n"
    "{FW_TEXT(\"TYPE\"), id, length, crc32} per entry, the text the device program is compiled\n"
    "with and carries as its CHECKSUMS resource. OUTPUT that already holds it is left alone.\n"
    "\n"
    "  --help  show this text\n"
    "\n"
    "Exit status: 0 when written, 1 when FOLDER cannot be read or OUTPUT written, 2 for a usage\n"
    "error.\n";

std::string Row(const char* typeName, std::uint32_t id, std::span<const std::uint8_t> bytes) {
  char line[128];
  std::snprintf(line, sizeof line, "{FW_TEXT(\"%s\"), %u, %zuu, 0x%08Xu},\n", typeName,
                static_cast<unsigned>(id), bytes.size(),
                static_cast<unsigned>(fw::Crc32(bytes.data(), bytes.size())));
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fwrite(HELP.data(), 1, HELP.size(), stdout);
      return 0;
    }
  }
  if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
    std::fprintf(stderr, "payload-record: expected FOLDER OUTPUT (see 'payload-record --help')\n");
    return 2;
  }
  const auto files = fw::payload::ReadPayloadFolder(argv[1]);
  if (!files) {
    std::fprintf(stderr, "payload-record: %s\n", files.error().c_str());
    return 1;
  }
  const auto bytes = [](const auto& content) {
    return std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  };
  const std::string text =
      "// The payload's checksum record, made by payload-record. Do not edit.\n" +
      Row("FIRMWARE", fw::FIRMWARE_IMAGE_ID, bytes(files->image)) +
      Row("FIRMWARE", fw::FIRMWARE_DESCRIPTION_ID, bytes(files->description)) +
      Row("DRIVER", fw::FLASH_DRIVER_MODULE_ID, bytes(files->driver)) +
      Row("DRIVER", fw::FLASH_LOCK_MODULE_ID, bytes(files->lock));
  const fw::Expected<void> written = fw::payload::WriteFileIfChanged(
      argv[2], std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    std::fprintf(stderr, "payload-record: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

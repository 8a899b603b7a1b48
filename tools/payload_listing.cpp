// Listing the embedded payload entries and writing them out as files.
#include "tools/payload_listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/text.h"
#include "target/firmware_description.h"
#include "tools/messages.h"

namespace fw::tools {

std::string EntryFileName(std::u16string_view typeName, std::uint32_t id) {
  return Utf16ToUtf8(typeName) + "-" + std::to_string(id) + ".bin";
}

int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err) {
  // What the description carries, as the operator will read it on the device.
  const PayloadStore::Entry description =
      store.FindResource(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  const std::uint8_t* text = store.LoadResource(description);
  const std::string_view described =
      text != nullptr
          ? std::string_view(reinterpret_cast<const char*>(text), store.SizeofResource(description))
          : std::string_view();
  out << "model " << EscapeForMessage(FindDescribedValue(described, DESCRIPTION_MODEL_KEY))
      << ", version " << EscapeForMessage(FindDescribedValue(described, DESCRIPTION_VERSION_KEY))
      << '\n';
  for (const PayloadChecksum& row : store.Checksums()) {
    char line[96];
    std::snprintf(line, sizeof line, "%-8s %4u %10u  crc32 %08x\n",
                  Utf16ToUtf8(row.typeName).c_str(), row.id, row.length, row.crc32);
    out << line;
  }
  if (options.extractDir.empty()) return 0;

  const std::filesystem::path dir(options.extractDir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    Tell(err, "cannot make the folder " + options.extractDir + ": " + ec.message());
    return STATUS_RUNNER_ERROR;
  }
  for (const PayloadChecksum& row : store.Checksums()) {
    const PayloadStore::Entry entry = store.FindResource(row.typeName, row.id);
    const std::uint8_t* data = store.LoadResource(entry);
    const std::uint32_t size = store.SizeofResource(entry);
    const std::filesystem::path file = dir / EntryFileName(row.typeName, row.id);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    if (stream && data != nullptr && size != 0) {
      stream.write(reinterpret_cast<const char*>(data), size);
    }
    stream.close();
    if (!stream) {
      Tell(err, "cannot write " + file.string() + ": " + std::strerror(errno));
      return STATUS_RUNNER_ERROR;
    }
  }
  return 0;
}

}  // namespace fw::tools

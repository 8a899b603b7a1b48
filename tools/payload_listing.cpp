// Listing the embedded payload entries and writing them out as files.
#include "tools/payload_listing.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "payload/payload_folder.h"
#include "platform/host/text.h"
#include "target/firmware_description.h"
#include "tools/messages.h"
#include "tools/payload_entries.h"

namespace fw::tools {
namespace {

std::vector<std::uint8_t> EntryBytes(const PayloadStore& store, std::u16string_view typeName,
                                     std::uint32_t id) {
  const std::span<const std::uint8_t> bytes = PayloadEntryBytes(store, typeName, id);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A folder --extract may write into: missing, empty, or any with --force. Asked before anything
// is listed, so that a refusal leaves the one error line alone.
Expected<void> CheckExtractFolder(const Options& options) {
  if (options.extractDir.empty() || options.force) return {};
  std::error_code error;
  std::filesystem::directory_iterator entries(options.extractDir, error);
  if (error || entries == std::filesystem::directory_iterator())
    return {};  // written or failed later
  const std::string first = entries->path().filename().string();
  const bool more = entries.increment(error) != std::filesystem::directory_iterator();
  return Unexpected("will not extract the payload to " + options.extractDir +
                    ": the folder holds " + first + (more ? " and more" : "") +
                    ", which it would overwrite; give an empty or new folder, or --force");
}

}  // namespace

payload::PayloadFiles PayloadFilesOf(const PayloadStore& store) {
  return payload::PayloadFiles{
      EntryBytes(store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID),
      EntryBytes(store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID),
      EntryBytes(store, PAYLOAD_TYPE_DRIVER, FLASH_DRIVER_MODULE_ID),
      EntryBytes(store, PAYLOAD_TYPE_DRIVER, FLASH_LOCK_MODULE_ID),
  };
}

int PayloadCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                   std::ostream& err) {
  if (const Expected<void> usable = CheckExtractFolder(options); !usable) {
    Tell(err, usable.error());
    return STATUS_RUNNER_ERROR;
  }
  // What the description carries, as the operator will read it on the device.
  const std::span<const std::uint8_t> description =
      PayloadEntryBytes(store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  const std::string_view text(reinterpret_cast<const char*>(description.data()),
                              description.size());
  out << "model "
      << EscapeForMessage(PayloadDescriptionValue(text, DESCRIPTION_MODEL_KEY).value_or(""))
      << ", version "
      << EscapeForMessage(PayloadDescriptionValue(text, DESCRIPTION_VERSION_KEY).value_or(""))
      << '\n';
  for (const PayloadChecksum& row : PayloadRecord(store)) {
    char line[96];
    std::snprintf(line, sizeof line, "%-8s %4u %10u  crc32 %08x\n",
                  Utf16ToUtf8(row.typeName).c_str(), row.id, row.length, row.crc32);
    out << line;
  }
  if (options.extractDir.empty()) return 0;

  // The names a payload folder uses, so that the folder can be edited and built from as it is.
  if (const Expected<void> written =
          payload::WritePayloadFolder(options.extractDir, PayloadFilesOf(store));
      !written) {
    Tell(err, "cannot extract the payload to " + options.extractDir + ": " + written.error());
    return STATUS_RUNNER_ERROR;
  }
  return 0;
}

}  // namespace fw::tools

// Looking up payload entries by their fixed type and id.
#include "tools/payload_entries.h"

#include "device/firmware_description.h"
#include "platform/wide_text.h"

namespace fw::tools {

std::span<const std::uint8_t> PayloadEntryBytes(const PayloadStore& store,
                                                std::u16string_view typeName, std::uint32_t id) {
  const PayloadStore::Entry entry = store.FindResource(typeName, id);
  const std::uint8_t* bytes = store.LoadResource(entry);
  if (bytes == nullptr) return {};
  return std::span(bytes, store.SizeofResource(entry));
}

std::span<const std::uint8_t> PayloadImage(const PayloadStore& store) {
  return PayloadEntryBytes(store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID);
}

std::string_view PayloadDescriptionText(const PayloadStore& store) {
  const std::span<const std::uint8_t> bytes =
      PayloadEntryBytes(store, PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID);
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::span<const PayloadChecksum> PayloadRecord(const PayloadStore& store) {
  std::size_t count = 0;
  const PayloadChecksum* rows = store.Checksums(&count);
  return {rows, count};
}

std::optional<PayloadChecksum> RecordedImage(const PayloadStore& store) {
  std::optional<PayloadChecksum> image;
  for (const PayloadChecksum& row : PayloadRecord(store)) {
    if (EqualsIgnoreCase(row.typeName, PAYLOAD_TYPE_FIRMWARE) && row.id == FIRMWARE_IMAGE_ID) {
      image = row;
    }
  }
  return image;
}

std::optional<std::string_view> PayloadDescriptionValue(std::string_view text,
                                                        std::string_view key) {
  ByteTextView value;
  if (!DescriptionValue(text, key, &value)) return std::nullopt;
  return value;
}

}  // namespace fw::tools

// Checking the program's own entries against the record made when it was built.
#include "target/payload_verification.h"

#include "platform/crc32.h"
#include "platform/format.h"

namespace fw {

bool VerifyPayload(Platform& platform, const PayloadStore& store) {
  for (const PayloadChecksum& row : store.Checksums()) {
    const PayloadStore::Entry entry = store.FindResource(row.typeName, row.id);
    const std::uint32_t length = store.SizeofResource(entry);
    const std::uint8_t* data = store.LoadResource(entry);
    const bool sound = entry != nullptr && length == row.length &&
                       (length == 0 || (data != nullptr && Crc32(data, length) == row.crc32));
    if (!sound) {
      Print(platform, u"The update program is damaged: %s %d does not match its checksum!!!\n",
            std::u16string_view(row.typeName), row.id);
      return false;
    }
  }
  return true;
}

}  // namespace fw

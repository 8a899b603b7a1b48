// Checking the program's own entries against the record made when it was built.
#include "device/payload_verification.h"

#include "platform/crc32.h"
#include "platform/format.h"

namespace fw {

bool VerifyPayload(Platform& platform, const PayloadStore& store) {
  size_t count = 0;
  const PayloadChecksum* rows = store.Checksums(&count);
  for (size_t i = 0; i < count; ++i) {
    const PayloadChecksum& row = rows[i];
    const PayloadStore::Entry entry = store.FindResource(row.typeName, row.id);
    const uint32_t length = store.SizeofResource(entry);
    const uint8_t* data = store.LoadResource(entry);
    const bool sound = entry != NULL && length == row.length &&
                       (length == 0 || (data != NULL && Crc32(data, length) == row.crc32));
    if (!sound) {
      Print(platform,
            FW_TEXT("The update program is damaged: %s %d does not match its checksum!!!\n"),
            row.typeName, row.id);
      return false;
    }
  }
  return true;
}

}  // namespace fw

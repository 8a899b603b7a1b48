// The embedded payload's store, over the bytes the assembler placed in read-only data.
#include "payload/embedded_payload.h"

#include <cstdint>

extern "C" {
extern const std::uint8_t fw_payload_image_start[];
extern const std::uint8_t fw_payload_image_end[];
extern const std::uint8_t fw_payload_description_start[];
extern const std::uint8_t fw_payload_description_end[];
extern const std::uint8_t fw_payload_driver_start[];
extern const std::uint8_t fw_payload_driver_end[];
extern const std::uint8_t fw_payload_lock_start[];
extern const std::uint8_t fw_payload_lock_end[];
}

namespace fw::payload {
namespace {

PayloadEntry Entry(std::u16string typeName, std::uint32_t id, const std::uint8_t* start,
                   const std::uint8_t* end) {
  return PayloadEntry{std::move(typeName), id, start, static_cast<std::uint32_t>(end - start)};
}

}  // namespace

const MemoryPayloadStore& EmbeddedPayloadStore() {
  // The record comes from the build, not from these bytes: it is what they are checked against.
  static const MemoryPayloadStore store(
      {
          Entry(u"FIRMWARE", FIRMWARE_IMAGE_ID, fw_payload_image_start, fw_payload_image_end),
          Entry(u"FIRMWARE", FIRMWARE_DESCRIPTION_ID, fw_payload_description_start,
                fw_payload_description_end),
          Entry(u"DRIVER", FLASH_DRIVER_MODULE_ID, fw_payload_driver_start, fw_payload_driver_end),
          Entry(u"DRIVER", FLASH_LOCK_MODULE_ID, fw_payload_lock_start, fw_payload_lock_end),
      },
      {
#include "payload_record.inc"
      });
  return store;
}

}  // namespace fw::payload

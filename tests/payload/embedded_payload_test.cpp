// The payload built into the program: four entries of the shipped sizes, found by type in any case.
#include "payload/embedded_payload.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "payload/payload_checker.h"

namespace fw::payload {
namespace {

std::span<const std::uint8_t> Bytes(const PayloadEntry* entry) {
  return {entry->data, entry->size};
}

TEST(EmbeddedPayloadStore, HoldsTheFourEntriesWhole) {
  const MemoryPayloadStore& store = EmbeddedPayloadStore();
  EXPECT_EQ(&store, &EmbeddedPayloadStore());
  ASSERT_EQ(store.entries().size(), 4u);

  for (std::u16string_view type : {u"Firmware", u"FIRMWARE", u"firmware"}) {
    const PayloadEntry* image = store.Find(type, FIRMWARE_IMAGE_ID);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, SHIPPED_IMAGE_SIZE);
    EXPECT_NE(store.Find(type, FIRMWARE_DESCRIPTION_ID), nullptr);
    EXPECT_EQ(store.Find(type, FLASH_DRIVER_MODULE_ID), nullptr);
  }
  for (std::u16string_view type : {u"Driver", u"DRIVER", u"driver"}) {
    EXPECT_EQ(store.Find(type, FLASH_DRIVER_MODULE_ID)->size, SHIPPED_DRIVER_SIZE);
    EXPECT_EQ(store.Find(type, FLASH_LOCK_MODULE_ID)->size, SHIPPED_LOCK_SIZE);
    EXPECT_EQ(store.Find(type, FIRMWARE_IMAGE_ID), nullptr);
  }

  // Every byte in place: the record checksums cover the whole image.
  EXPECT_EQ(CheckBinImage(Bytes(store.Find(u"Firmware", FIRMWARE_IMAGE_ID))).error(), "");
  const auto description = Bytes(store.Find(u"Firmware", FIRMWARE_DESCRIPTION_ID));
  EXPECT_EQ(CheckDescription(description).error(), "");
  EXPECT_EQ(CheckModule(Bytes(store.Find(u"Driver", FLASH_DRIVER_MODULE_ID)), DRIVER_FILE).error(),
            "");
  EXPECT_EQ(CheckModule(Bytes(store.Find(u"Driver", FLASH_LOCK_MODULE_ID)), LOCK_FILE).error(), "");
}

}  // namespace
}  // namespace fw::payload

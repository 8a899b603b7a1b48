// The payload built into the program: four entries of the shipped sizes, found by type in any case.
#include "payload/embedded_payload.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "payload/payload_checker.h"

namespace fw::payload {
namespace {

std::span<const std::uint8_t> Bytes(const PayloadEntry* entry) {
  return {PayloadStore::LoadResource(entry), PayloadStore::SizeofResource(entry)};
}

TEST(EmbeddedPayloadStore, HoldsTheFourEntriesWhole) {
  const PayloadStore& store = EmbeddedPayloadStore();
  EXPECT_EQ(&store, &EmbeddedPayloadStore());
  ASSERT_EQ(store.entries().size(), 4u);

  for (std::u16string_view type : {u"Firmware", u"FIRMWARE", u"firmware"}) {
    const PayloadEntry* image = store.FindResource(type, FIRMWARE_IMAGE_ID);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PayloadStore::SizeofResource(image), SHIPPED_IMAGE_SIZE);
    EXPECT_NE(store.FindResource(type, FIRMWARE_DESCRIPTION_ID), nullptr);
    EXPECT_EQ(store.FindResource(type, FLASH_DRIVER_MODULE_ID), nullptr);
  }
  for (std::u16string_view type : {u"Driver", u"DRIVER", u"driver"}) {
    EXPECT_EQ(PayloadStore::SizeofResource(store.FindResource(type, FLASH_DRIVER_MODULE_ID)),
              SHIPPED_DRIVER_SIZE);
    EXPECT_EQ(PayloadStore::SizeofResource(store.FindResource(type, FLASH_LOCK_MODULE_ID)),
              SHIPPED_LOCK_SIZE);
    EXPECT_EQ(store.FindResource(type, FIRMWARE_IMAGE_ID), nullptr);
  }

  // Every byte in place: the record checksums cover the whole image.
  EXPECT_EQ(CheckBinImage(Bytes(store.FindResource(u"Firmware", FIRMWARE_IMAGE_ID))), std::nullopt);
  const auto description = Bytes(store.FindResource(u"Firmware", FIRMWARE_DESCRIPTION_ID));
  EXPECT_EQ(CheckDescription(description), std::nullopt);
  EXPECT_EQ(CheckModule(Bytes(store.FindResource(u"Driver", FLASH_DRIVER_MODULE_ID)), DRIVER_FILE),
            std::nullopt);
  EXPECT_EQ(CheckModule(Bytes(store.FindResource(u"Driver", FLASH_LOCK_MODULE_ID)), LOCK_FILE),
            std::nullopt);
}

}  // namespace
}  // namespace fw::payload

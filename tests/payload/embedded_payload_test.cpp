// The payload built into the program: the four files of the build's payload folder byte for byte,
// found by type in any case, with a checksum record that matches them.
#include "payload/embedded_payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_checker.h"
#include "payload/payload_folder.h"
#include "platform/crc32.h"

namespace fw::payload {
namespace {

std::span<const std::uint8_t> Bytes(const PayloadEntry* entry) {
  return {entry->data, entry->size};
}

// The build's payload folder, which the program embeds (the default payload or FW_PAYLOAD_DIR's).
std::vector<std::uint8_t> BuildPayloadFile(std::string_view name) {
  const Expected<std::vector<std::uint8_t>> bytes =
      ReadWholeFile(std::filesystem::path(FW_TEST_PAYLOAD_DIR) / name);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::vector<std::uint8_t>();
}

TEST(EmbeddedPayloadStore, HoldsTheFourEntriesWhole) {
  const MemoryPayloadStore& store = EmbeddedPayloadStore();
  EXPECT_EQ(&store, &EmbeddedPayloadStore());
  ASSERT_EQ(store.entries().size(), 4u);
  const struct {
    std::u16string_view type;
    std::uint32_t id;
    std::string_view file;
  } entries[] = {
      {u"FIRMWARE", FIRMWARE_IMAGE_ID, IMAGE_FILE},
      {u"FIRMWARE", FIRMWARE_DESCRIPTION_ID, DESCRIPTION_FILE},
      {u"DRIVER", FLASH_DRIVER_MODULE_ID, DRIVER_FILE},
      {u"DRIVER", FLASH_LOCK_MODULE_ID, LOCK_FILE},
  };
  std::size_t recorded = 0;
  const PayloadChecksum* record = store.Checksums(&recorded);
  ASSERT_EQ(recorded, 4u);
  for (const auto& entry : entries) {
    SCOPED_TRACE(std::string(entry.file));
    const PayloadEntry* found = store.Find(entry.type, entry.id);
    ASSERT_NE(found, nullptr);
    const std::vector<std::uint8_t> file = BuildPayloadFile(entry.file);
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::ranges::equal(Bytes(found), file));
    // The record the program checks itself against describes these very bytes.
    const PayloadChecksum* checksum = nullptr;
    for (std::size_t i = 0; i < recorded; ++i) {
      if (record[i].typeName == entry.type && record[i].id == entry.id) checksum = &record[i];
    }
    ASSERT_NE(checksum, nullptr);
    EXPECT_EQ(checksum->length, file.size());
    EXPECT_EQ(checksum->crc32, Crc32(file.data(), file.size()));
  }

  for (std::u16string_view type : {u"Firmware", u"FIRMWARE", u"firmware"}) {
    EXPECT_NE(store.Find(type, FIRMWARE_IMAGE_ID), nullptr);
    EXPECT_NE(store.Find(type, FIRMWARE_DESCRIPTION_ID), nullptr);
    EXPECT_EQ(store.Find(type, FLASH_DRIVER_MODULE_ID), nullptr);
  }
  for (std::u16string_view type : {u"Driver", u"DRIVER", u"driver"}) {
    EXPECT_NE(store.Find(type, FLASH_DRIVER_MODULE_ID), nullptr);
    EXPECT_NE(store.Find(type, FLASH_LOCK_MODULE_ID), nullptr);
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

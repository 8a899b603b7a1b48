// The synthetic payload generator: exact sizes, repeatable bytes, well-formed images.
#include "payload/payload_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "payload/payload_checker.h"
#include "platform/bytes.h"

namespace fw::payload {
namespace {

std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return LoadLe32(bytes.data() + at);
}

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view text) {
  const std::string needle(text.data(), text.size() + 1);  // with its terminator
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// Walks the records: they must be laid end to end from the image start, the header's length
// must cover them all, and the closing record must name the start as the entry point.
void ExpectContiguousRecords(const std::vector<std::uint8_t>& image) {
  std::size_t offset = BIN_HEADER_SIZE;
  std::uint32_t address = SYNTHETIC_IMAGE_START;
  while (Get32(image, offset) != 0) {
    ASSERT_EQ(Get32(image, offset), address) << "record at offset " << offset;
    const std::uint32_t length = Get32(image, offset + 4);
    ASSERT_GE(length, 1u);
    ASSERT_LE(length, SYNTHETIC_RECORD_DATA);
    address += length;
    offset += BIN_RECORD_HEADER_SIZE + length;
  }
  EXPECT_EQ(Get32(image, 7), SYNTHETIC_IMAGE_START);
  EXPECT_EQ(Get32(image, 11), address - SYNTHETIC_IMAGE_START);
  EXPECT_EQ(Get32(image, offset + 4), SYNTHETIC_IMAGE_START);
  EXPECT_EQ(Get32(image, offset + 8), 0u);
}

TEST(GenerateBinImage, EverySizeFromTheSmallestIsExactAndWellFormed) {
  constexpr std::uint32_t FULL = BIN_RECORD_HEADER_SIZE + SYNTHETIC_RECORD_DATA;
  std::vector<std::uint32_t> sizes;
  for (std::uint32_t size = BIN_MIN_SIZE; size < BIN_MIN_SIZE + 64; ++size) sizes.push_back(size);
  // Around the splits into two and three records, where the last record would be too short.
  for (std::uint32_t base : {BIN_MIN_SIZE - 13 + FULL, BIN_MIN_SIZE - 13 + 2 * FULL}) {
    for (std::uint32_t size = base - 14; size < base + 30; ++size) sizes.push_back(size);
  }
  sizes.push_back(SHIPPED_IMAGE_SIZE);
  for (std::uint32_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto image = GenerateBinImage(size, 7);
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(CheckBinImage(image).error(), "");
    ExpectContiguousRecords(image);
  }
}

TEST(GenerateBinImage, SizesTooSmallForARecordGiveNothing) {
  for (std::uint32_t size = 0; size < BIN_MIN_SIZE; ++size) {
    EXPECT_TRUE(GenerateBinImage(size, 1).empty()) << size;
  }
}

TEST(GenerateBinImage, SameSeedSameBytesOtherSeedOtherData) {
  const auto image = GenerateBinImage(200000, 5);
  EXPECT_EQ(GenerateBinImage(200000, 5), image);
  const auto other = GenerateBinImage(200000, 6);
  // Same layout, different data: only the record data and checksums differ.
  ASSERT_EQ(other.size(), image.size());
  EXPECT_NE(other, image);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + BIN_HEADER_SIZE + 8, other.begin()));
}

TEST(GenerateModule, ExactSizeWithItsNames) {
  const auto driver = GenerateModule(SHIPPED_DRIVER_SIZE, DRIVER_MODULE_NAME, 2);
  ASSERT_EQ(driver.size(), SHIPPED_DRIVER_SIZE);
  EXPECT_EQ(CheckModule(driver, DRIVER_MODULE_NAME).error(), "");
  for (std::string_view name :
       {"norfmd.dll", "NOR_Init", "NOR_Deinit", "NOR_PreDeinit", "NOR_Open", "NOR_Close",
        "NOR_PreClose", "NOR_Read", "NOR_Write", "NOR_Seek", "NOR_IOControl", "DllEntry",
        "fsdcs.dll", "cs_init", "cs_enter", "cs_leave"}) {
    EXPECT_TRUE(Contains(driver, name)) << name;
  }
  const auto lock = GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, 3);
  ASSERT_EQ(lock.size(), SHIPPED_LOCK_SIZE);
  EXPECT_EQ(CheckModule(lock, LOCK_MODULE_NAME).error(), "");
  for (std::string_view name : {"fsdcs.dll", "cs_init", "cs_enter", "cs_leave", "cs_delete"}) {
    EXPECT_TRUE(Contains(lock, name)) << name;
  }
  EXPECT_FALSE(Contains(lock, "NOR_Init"));

  EXPECT_EQ(GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, 3), lock);
  EXPECT_NE(GenerateModule(SHIPPED_LOCK_SIZE, LOCK_MODULE_NAME, 4), lock);
}

TEST(GenerateModule, SmallestSizeStillHoldsEveryNameAndSmallerGivesNothing) {
  // "MZ", then fsdcs.dll, cs_init, cs_enter, cs_leave and cs_delete with their terminators.
  const std::uint32_t smallest = 2 + 10 + 8 + 9 + 9 + 10;
  const auto lock = GenerateModule(smallest, LOCK_MODULE_NAME, 1);
  ASSERT_EQ(lock.size(), smallest);
  EXPECT_TRUE(Contains(lock, "cs_delete"));
  EXPECT_TRUE(GenerateModule(smallest - 1, LOCK_MODULE_NAME, 1).empty());
}

TEST(GenerateDefaultPayload, ShippedSizesAndPassesTheChecker) {
  const PayloadFiles files = GenerateDefaultPayload();
  EXPECT_EQ(files.image.size(), SHIPPED_IMAGE_SIZE);
  EXPECT_EQ(std::string(files.description.begin(), files.description.end()), SHIPPED_DESCRIPTION);
  EXPECT_EQ(files.driver.size(), SHIPPED_DRIVER_SIZE);
  EXPECT_EQ(files.lock.size(), SHIPPED_LOCK_SIZE);
  EXPECT_EQ(CheckPayload(files).error(), "");
}

}  // namespace
}  // namespace fw::payload

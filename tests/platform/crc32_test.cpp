// CRC-32: the published check values, and the table steps and the folding (from 256 bytes, where
// the host can) against a bit-at-a-time reference.
#include "platform/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace fw {
namespace {

std::uint32_t Crc(std::string_view text) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The textbook form, one bit at a time.
std::uint32_t Reference(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32Test, PublishedCheckValues) {
  EXPECT_EQ(Crc(""), 0u);
  EXPECT_EQ(Crc("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32Test, EveryLengthAndAlignmentMatchesTheReferenceAndContinues) {
  std::mt19937 random(7);
  // Past the folding's threshold by more than one 64-byte step and every 16-byte remainder.
  std::vector<std::uint8_t> bytes(600);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length = 0; offset + length <= bytes.size(); ++length) {
      const std::uint8_t* data = bytes.data() + offset;
      const std::uint32_t whole = Crc32(data, length);
      ASSERT_EQ(whole, Reference(data, length)) << "offset " << offset << " length " << length;
      const std::size_t cut = length / 3;
      ASSERT_EQ(Crc32(data + cut, length - cut, Crc32(data, cut)), whole);
    }
  }
}

TEST(Crc32Test, AnImageSizedBufferMatchesTheTablesInPieces) {
  // A megabyte and a bit, checked in pieces below the folding's threshold (tables only).
  std::mt19937 random(11);
  std::vector<std::uint8_t> bytes((1 << 20) + 37);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  std::uint32_t pieces = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 200) {
    pieces = Crc32(bytes.data() + at, std::min<std::size_t>(200, bytes.size() - at), pieces);
  }
  EXPECT_EQ(Crc32(bytes.data(), bytes.size()), pieces);
  EXPECT_EQ(pieces, Reference(bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace fw

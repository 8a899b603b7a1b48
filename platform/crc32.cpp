// CRC-32, sixteen bytes a step over sixteen tables: the image is 25 MB and is checked on every
// run, and this runs at about 3 GB/s where eight tables give 1.9 and one table 0.4.
#include "platform/crc32.h"

#include <array>

#include "platform/bytes.h"

namespace fw {
namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;  // reflected 0x04C11DB7

constexpr std::size_t STEP = 16;
using Tables = std::array<std::array<std::uint32_t, 256>, STEP>;

constexpr Tables MakeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ POLYNOMIAL : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::size_t k = 1; k < STEP; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables TABLES = MakeTables();

}  // namespace

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  crc = ~crc;
  while (length >= STEP) {
    const std::uint32_t a = LoadLe32(data) ^ crc;
    const std::uint32_t b = LoadLe32(data + 4);
    const std::uint32_t c = LoadLe32(data + 8);
    const std::uint32_t d = LoadLe32(data + 12);
    crc = TABLES[15][a & 0xFF] ^ TABLES[14][(a >> 8) & 0xFF] ^ TABLES[13][(a >> 16) & 0xFF] ^
          TABLES[12][a >> 24] ^ TABLES[11][b & 0xFF] ^ TABLES[10][(b >> 8) & 0xFF] ^
          TABLES[9][(b >> 16) & 0xFF] ^ TABLES[8][b >> 24] ^ TABLES[7][c & 0xFF] ^
          TABLES[6][(c >> 8) & 0xFF] ^ TABLES[5][(c >> 16) & 0xFF] ^ TABLES[4][c >> 24] ^
          TABLES[3][d & 0xFF] ^ TABLES[2][(d >> 8) & 0xFF] ^ TABLES[1][(d >> 16) & 0xFF] ^
          TABLES[0][d >> 24];
    data += STEP;
    length -= STEP;
  }
  while (length-- > 0) crc = (crc >> 8) ^ TABLES[0][(crc ^ *data++) & 0xFF];
  return ~crc;
}

}  // namespace fw

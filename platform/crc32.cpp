// CRC-32, sixteen bytes a step over sixteen tables: the image is 25 MB and is checked on every
// run, and this runs at about 3 GB/s where eight tables give 1.9 and one table 0.4.
#include "platform/crc32.h"

#include "platform/bytes.h"

namespace fw {
namespace {

const uint32_t POLYNOMIAL = 0xEDB88320u;  // reflected 0x04C11DB7

const size_t STEP = 16;

// Built once when the program starts; read-only after that.
struct Tables {
  uint32_t t[STEP][256];

  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ POLYNOMIAL : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (size_t k = 1; k < STEP; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
  }
};

const Tables TABLES_BUILT;
const uint32_t (&TABLES)[STEP][256] = TABLES_BUILT.t;

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  crc = ~crc;
  while (length >= STEP) {
    const uint32_t a = LoadLe32(data) ^ crc;
    const uint32_t b = LoadLe32(data + 4);
    const uint32_t c = LoadLe32(data + 8);
    const uint32_t d = LoadLe32(data + 12);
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

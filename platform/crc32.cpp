// CRC-32, sixteen bytes a step over sixteen tables: the image is 25 MB and is checked on every
// run, and this runs at about 2-3 GB/s where eight tables give 1.9 and one table 0.4. On an x86-64
// with carry-less multiplication (the host runner, the Windows test build) 64 bytes are folded a
// step instead, at over 10 GB/s; the device's ARM build has only the tables.
#include "platform/crc32.h"

#include "platform/bytes.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#include <wmmintrin.h>
#define FW_CRC32_FOLDING 1
#endif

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

#if defined(FW_CRC32_FOLDING)

// Below this the tables are as fast.
const size_t FOLD_MINIMUM = 256;

bool CanFold() {
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
}

// Folds length bytes (a multiple of 16, at least 64) into the running (inverted) crc: four
// 128-bit lanes folded forward by 512 bits a step, then into one, then Barrett-reduced to 32 bits.
// The constants are x^n mod P for the bit-reflected polynomial, at the distances folded.
__attribute__((target("pclmul,sse2"))) uint32_t Fold(const uint8_t* data, size_t length,
                                                     uint32_t crc) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  const __m128i* in = reinterpret_cast<const __m128i*>(data);

  __m128i x1 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = _mm_loadu_si128(in + 1);
  __m128i x3 = _mm_loadu_si128(in + 2);
  __m128i x4 = _mm_loadu_si128(in + 3);
  in += 4;
  length -= 64;
  for (; length >= 64; length -= 64, in += 4) {
    const __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    const __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    const __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    const __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 =
        _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k1k2, 0x11), x5), _mm_loadu_si128(in));
    x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, k1k2, 0x11), x6),
                       _mm_loadu_si128(in + 1));
    x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, k1k2, 0x11), x7),
                       _mm_loadu_si128(in + 2));
    x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, k1k2, 0x11), x8),
                       _mm_loadu_si128(in + 3));
  }
  // The four lanes into one, then the remaining 16-byte pieces into it.
  const __m128i lanes[3] = {x2, x3, x4};
  for (int i = 0; i < 3; ++i) {
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), lanes[i]),
                       _mm_clmulepi64_si128(x1, k3k4, 0x00));
  }
  for (; length >= 16; length -= 16, ++in) {
    x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, k3k4, 0x11), _mm_loadu_si128(in)),
                       _mm_clmulepi64_si128(x1, k3k4, 0x00));
  }
  // 128 bits to 64, then 64 to 32 by Barrett reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  __m128i x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), poly, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc) {
  crc = ~crc;
#if defined(FW_CRC32_FOLDING)
  if (length >= FOLD_MINIMUM && CanFold()) {
    const size_t folded = length & ~static_cast<size_t>(15);
    crc = Fold(data, folded, crc);
    data += folded;
    length -= folded;
  }
#endif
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

// CRC-32 by tables, four at a step over aligned words: the image is 25 MB and is checked on every
// run, before the first change to the chips. On the device's ARM a word costs about 18
// instructions and 5 memory reads (a table's index is scaled by the same AND that picks its byte),
// where sixteen bytes at a time built from byte loads cost 28 and 9 a word. On an x86-64 with
// carry-less multiplication (the host runner, the Windows test build) 64 bytes are folded a step
// instead, at over 10 GB/s.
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

const size_t TABLE_COUNT = 4;

// Built once when the program starts; read-only after that.
struct Tables {
  uint32_t t[TABLE_COUNT][256];

  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ POLYNOMIAL : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (size_t k = 1; k < TABLE_COUNT; ++k)
        t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
  }
};

const Tables TABLES_BUILT;
const uint32_t (&TABLES)[TABLE_COUNT][256] = TABLES_BUILT.t;

// A word read where the bytes are known to lie in that order; elsewhere the bytes one by one.
#if defined(__GNUC__) && (defined(__ARMEL__) || defined(__i386__) || defined(__x86_64__))
typedef uint32_t __attribute__((__may_alias__)) AlignedWord;
inline uint32_t LoadAligned32(const uint8_t* p) { return *reinterpret_cast<const AlignedWord*>(p); }
#else
inline uint32_t LoadAligned32(const uint8_t* p) { return LoadLe32(p); }
#endif

// The entry at offset bytes into a table: the offset is a byte's value times four.
inline uint32_t EntryAt(const uint32_t* table, uint32_t offset) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(table) + offset);
}

const uint32_t SCALED_BYTE = 0xFFu << 2;

// The crc after the four bytes of word (least significant first).
inline uint32_t WordStep(uint32_t crc, uint32_t word) {
  const uint32_t w = word ^ crc;
  return EntryAt(TABLES[3], (w << 2) & SCALED_BYTE) ^ EntryAt(TABLES[2], (w >> 6) & SCALED_BYTE) ^
         EntryAt(TABLES[1], (w >> 14) & SCALED_BYTE) ^ TABLES[0][w >> 24];
}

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
  // Bytes up to a word boundary, then words two at a time, then what is left.
  while (length > 0 && (reinterpret_cast<uintptr_t>(data) & 3) != 0) {
    crc = (crc >> 8) ^ TABLES[0][(crc ^ *data++) & 0xFF];
    --length;
  }
  for (; length >= 8; length -= 8, data += 8) {
    crc = WordStep(crc, LoadAligned32(data));
    crc = WordStep(crc, LoadAligned32(data + 4));
  }
  if (length >= 4) {
    crc = WordStep(crc, LoadAligned32(data));
    data += 4;
    length -= 4;
  }
  while (length-- > 0) crc = (crc >> 8) ^ TABLES[0][(crc ^ *data++) & 0xFF];
  return ~crc;
}

}  // namespace fw

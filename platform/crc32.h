// CRC-32 with the IEEE polynomial (as zip and PNG use), for the payload's checksum record.
#pragma once

#include "platform/portable.h"

namespace fw {

// The CRC-32 of length bytes, continuing from crc (0 to start): Crc32(b, n) equals
// Crc32(b + k, n - k, Crc32(b, k)).
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

}  // namespace fw

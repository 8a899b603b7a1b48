// CRC-32 with the IEEE polynomial (as zip and PNG use), for the payload's checksum record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// The CRC-32 of length bytes, continuing from crc (0 to start): Crc32(b, n) equals
// Crc32(b + k, n - k, Crc32(b, k)).
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0);

}  // namespace fw

// Erasing, programming and verifying the image in the two NOR chips.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace fw {

// Allocates the one sector buffer; null when it cannot.
using SectorBufferAllocator = std::unique_ptr<std::uint8_t[]> (*)(std::uint32_t size);
std::unique_ptr<std::uint8_t[]> AllocateSectorBuffer(std::uint32_t size);

// True when the image was programmed and every sector verified. False, after its message, when
// the geometry cannot be read, the image is too large, the geometry does not fit the layout
// (a block size that does not divide the reserved area, a sector size that does not divide the
// block size), the buffer cannot be allocated (nothing erased or written in these four cases),
// or the image was left unverified.
[[nodiscard]] bool ProgramImage(Platform& platform, Handle flash1, Handle flash2,
                                const std::uint8_t* image, std::uint32_t imageLength,
                                SectorBufferAllocator allocate = AllocateSectorBuffer);

}  // namespace fw

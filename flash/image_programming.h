// Erasing, programming and verifying the image in the two NOR chips.
#pragma once

#include "platform/platform.h"

namespace fw {

// Allocates the one sector buffer with new[] (the caller releases it with delete[]); null when
// it cannot.
typedef uint8_t* (*SectorBufferAllocator)(uint32_t size);
uint8_t* AllocateSectorBuffer(uint32_t size);

// True when the image was programmed and every sector verified. False, after its message, when
// the geometry cannot be read, the image is too large, the geometry does not fit the layout
// (a block size that does not divide the reserved area, a sector size that does not divide the
// block size), the buffer cannot be allocated (nothing erased or written in these four cases),
// or the image was left unverified.
FW_NODISCARD bool ProgramImage(Platform& platform, Handle flash1, Handle flash2,
                               const uint8_t* image, uint32_t imageLength,
                               SectorBufferAllocator allocate = AllocateSectorBuffer);

}  // namespace fw

// Erasing, programming and verifying the image across the two NOR chips, with progress lines.
#include "flash/image_programming.h"

#include <string.h>

#include <algorithm>
#include <limits>
#include <new>

#include "flash/flash_control.h"
#include "platform/format.h"

namespace fw {
namespace {

// A sector whose read-back keeps differing is given up after this many writes.
const uint32_t MAX_SECTOR_WRITES = 8;

// One chip's handle and the messages that name it.
struct Chip {
  Handle device;
  uint32_t number;
  const WideChar* eraseFailure;
  const WideChar* writeError;
  const WideChar* readError;
};

// Values derived from the geometry; every division discards its remainder.
struct Layout {
  FlashGeometry geometry;
  uint32_t sectorsPerChip;
  uint32_t firstBlock;
  uint32_t allowedBlocks;
  uint32_t imageBlocks;
  uint32_t startSector;
};

Layout DeriveLayout(const FlashGeometry& g, uint32_t imageLength) {
  // Widened so that an odd geometry cannot wrap; sector numbers are 32-bit, so saturate.
  const uint64_t sectors = static_cast<uint64_t>(g.blockCount) * g.blockSize / g.sectorSize;
  const Layout layout = {
      g,
      static_cast<uint32_t>(std::min<uint64_t>(sectors, std::numeric_limits<uint32_t>::max())),
      FLASH1_RESERVED_BYTES / g.blockSize,
      IMAGE_AREA_LIMIT / g.blockSize,
      imageLength / g.blockSize + (imageLength % g.blockSize != 0 ? 1 : 0),
      FLASH1_RESERVED_BYTES / g.sectorSize,
  };
  return layout;
}

// Erases blocks of one chip from firstBlock on until the chip or the image's blocks run out.
void EraseBlocks(Platform& platform, const Chip& chip, const Layout& layout, uint32_t firstBlock,
                 uint32_t& erased) {
  for (uint32_t block = firstBlock;
       block < layout.geometry.blockCount && erased < layout.imageBlocks; ++block) {
    uint32_t returned = 0;
    if (platform.ControlDevice(chip.device, FLASH_IOCTL_ERASE_BLOCK, &block, sizeof block, NULL, 0,
                               &returned) == 0) {
      // The block counts as erased all the same; its sectors' read-back decides.
      Print(platform, chip.eraseFailure, block);
    }
    ++erased;
    Print(platform, FW_TEXT("\t\t%3d%%\r"),
          static_cast<uint32_t>(static_cast<uint64_t>(erased) * 100 / layout.imageBlocks));
  }
}

// Write progress in tenths of a percent.
uint32_t WriteProgress(uint32_t done, uint32_t imageLength) {
  // The divisor below would be zero for an image this short: compute it exactly instead.
  if (imageLength < 1024) {
    return static_cast<uint32_t>(static_cast<uint64_t>(done) * 1000 / imageLength);
  }
  return static_cast<uint32_t>((static_cast<uint64_t>(done >> 10) * 1000) / (imageLength >> 10));
}

// Owns the sector buffer for the rest of the call, so that every way out releases it.
class SectorBuffer {
 public:
  explicit SectorBuffer(uint8_t* bytes) : bytes_(bytes) {}
  ~SectorBuffer() { delete[] bytes_; }
  uint8_t* get() const { return bytes_; }

 private:
  SectorBuffer(const SectorBuffer&);
  SectorBuffer& operator=(const SectorBuffer&);
  uint8_t* bytes_;
};

}  // namespace

uint8_t* AllocateSectorBuffer(uint32_t size) { return new (std::nothrow) uint8_t[size](); }

bool ProgramImage(Platform& platform, Handle flash1, Handle flash2, const uint8_t* image,
                  uint32_t imageLength, SectorBufferAllocator allocate) {
  const Chip chips[] = {
      {flash1, 1, FW_TEXT("\r\nErase fail at Flash 1 - block %d\r\n"),
       FW_TEXT("Flash 1 Write Error: %d\n"), FW_TEXT("Flash 1 Read Error: %d\n")},
      {flash2, 2, FW_TEXT("\r\nErase fail at Flash 2 - block %d\r\n"),
       FW_TEXT("Flash 2 Write Error: %d\n"), FW_TEXT("Flash 2 Read Error: %d\n")},
  };

  FlashGeometry geometry;
  if (!QueryFlashGeometry(platform, flash1, &geometry)) {
    platform.ConsolePrint(FW_TEXT("Cannot read the flash geometry!!!\n"));
    return false;
  }
  const Layout layout = DeriveLayout(geometry, imageLength);
  const uint32_t sectorSize = layout.geometry.sectorSize;

  if (layout.allowedBlocks < layout.imageBlocks) {
    platform.ConsolePrint(FW_TEXT("Firmware is too large!!!\n"));
    return false;
  }
  // The image must start on a block boundary, or erasing its first block would erase part of
  // the boot area below it; and a block must hold whole sectors.
  if (FLASH1_RESERVED_BYTES % layout.geometry.blockSize != 0 ||
      layout.geometry.blockSize % sectorSize != 0) {
    platform.ConsolePrint(FW_TEXT("The flash geometry does not fit the image layout!!!\n"));
    return false;
  }
  // A sector request declares its sector number as the buffer's size: the buffer is made at
  // least that large, so that every byte a request declares is ours.
  const uint32_t bufferSize = std::max(sectorSize, layout.sectorsPerChip);
  // Allocated before the erase, so that running out of memory leaves the old image in place.
  const SectorBuffer buffer(allocate(bufferSize));
  if (buffer.get() == NULL) {
    platform.ConsolePrint(FW_TEXT("Out of memory!!!\n"));
    return false;
  }

  platform.ConsolePrint(FW_TEXT("\nErasing:\r"));
  uint32_t erased = 0;
  EraseBlocks(platform, chips[0], layout, layout.firstBlock, erased);
  EraseBlocks(platform, chips[1], layout, 0, erased);
  platform.ConsolePrint(FW_TEXT("\rErase Complete...               \r\n"));

  platform.ConsolePrint(FW_TEXT("\nUpdating:\r"));
  const Chip* chip = &chips[0];
  uint32_t sector = layout.startSector;
  uint32_t done = 0;
  uint32_t writes = 0;
  int32_t lastProgress = -1;
  bool verified = true;
  while (done < imageLength) {
    const uint8_t* source = image + done;
    const uint32_t chunk = std::min(sectorSize, imageLength - done);
    memset(buffer.get(), 0xFF, sectorSize);
    memcpy(buffer.get(), source, chunk);
    uint32_t returned = 0;
    // The size argument of a sector request carries the sector number.
    if (platform.ControlDevice(chip->device, FLASH_IOCTL_WRITE_SECTOR, buffer.get(), sector, NULL,
                               0, &returned) == 0) {
      Print(platform, chip->writeError, sector);
    }
    ++writes;
    if (platform.ControlDevice(chip->device, FLASH_IOCTL_READ_SECTOR, NULL, 0, buffer.get(), sector,
                               &returned) == 0) {
      // The driver leaves the buffer as prepared, so the sector passes the comparison below,
      // but nothing proved it.
      Print(platform, chip->readError, sector);
      verified = false;
    }
    bool advance = memcmp(buffer.get(), source, chunk) == 0;
    if (!advance && writes == MAX_SECTOR_WRITES) {
      Print(platform, FW_TEXT("Flash %d Verify Error: %d\n"), chip->number, sector);
      verified = false;
      advance = true;
    }
    if (advance) {
      ++sector;
      done += chunk;
      writes = 0;
    }
    const uint32_t progress = WriteProgress(done, imageLength);
    if (static_cast<int32_t>(progress) != lastProgress) {
      lastProgress = static_cast<int32_t>(progress);
      Print(platform, FW_TEXT("\t\t%3d.%d%%\r"), progress / 10, progress % 10);
    }
    if (sector >= layout.sectorsPerChip) {
      if (chip != &chips[0]) break;
      chip = &chips[1];
      sector = 0;
    }
  }
  platform.ConsolePrint(FW_TEXT("\rUpdate Complete...                  \r\n"));

  // Flash 2 ran out before the image was done: the rest of it is nowhere.
  if (!verified || done < imageLength) {
    platform.ConsolePrint(FW_TEXT("Firmware verification failed!!!\n"));
    return false;
  }
  return true;
}

}  // namespace fw

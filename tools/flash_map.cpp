// The block map and the image check over the two NOR chips, in one pass.
#include "tools/flash_map.h"

#include <algorithm>
#include <cstring>

#include "flash/flash_control.h"
#include "platform/crc32.h"

namespace fw::tools {
namespace {

constexpr std::uint64_t NONE = ~std::uint64_t{0};

// bytes rounded up to whole sectors: an image with its filler.
std::uint64_t PaddedSize(const FlashView& view, std::uint64_t bytes) {
  if (view.sectorSize != 0 && bytes % view.sectorSize != 0) {
    bytes += view.sectorSize - bytes % view.sectorSize;
  }
  return bytes;
}

// The image with its filler: what the updater leaves from FLASH1_RESERVED_BYTES on.
struct PaddedImage {
  std::span<const std::uint8_t> image;
  std::uint64_t size = 0;  // the image rounded up to whole sectors

  explicit PaddedImage(const FlashView& view)
      : image(view.image), size(PaddedSize(view, view.image.size())) {}
  std::uint8_t At(std::uint64_t index) const { return index < image.size() ? image[index] : 0xFF; }
};

// The part of the padded image that chip holds: chip offsets [first, end) and the image index of
// first. Empty (first == end) when the chip holds none of it.
struct ChipShare {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t imageIndex = 0;
};

std::span<const std::uint8_t> ChipBytes(const FlashView& view, std::uint32_t chip) {
  return chip == 1 ? view.chip1 : view.chip2;
}

ChipShare ShareOf(const FlashView& view, const PaddedImage& padded, std::uint32_t chip) {
  const std::uint64_t start = FLASH1_RESERVED_BYTES;
  const std::uint64_t size1 = view.chip1.size();
  ChipShare share;
  if (chip == 1) {
    if (size1 <= start) return share;
    share.first = start;
    share.end = std::min(size1, start + padded.size);
    return share;
  }
  const std::uint64_t onFlash1 = ImageRoomOnFlash1(view);
  if (padded.size <= onFlash1) return share;
  share.imageIndex = onFlash1;
  share.end = std::min<std::uint64_t>(view.chip2.size(), padded.size - onFlash1);
  return share;
}

bool AllErased(const std::uint8_t* bytes, std::uint64_t count) {
  // Every byte equals the one after it, and the first is 0xFF.
  return count == 0 || (bytes[0] == 0xFF && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// Whether chip offsets [first, end) hold the padded image, compared a whole range at a time.
bool Matches(std::span<const std::uint8_t> bytes, const PaddedImage& padded, const ChipShare& share,
             std::uint64_t first, std::uint64_t end) {
  const std::uint64_t index = share.imageIndex + (first - share.first);
  const std::uint64_t imageCount =
      index < padded.image.size() ? std::min(end - first, padded.image.size() - index) : 0;
  if (imageCount != 0 &&
      std::memcmp(bytes.data() + first, padded.image.data() + index, imageCount) != 0) {
    return false;
  }
  return AllErased(bytes.data() + first + imageCount, end - first - imageCount);
}

// The first chip offset in [first, end) whose byte differs from the padded image, else NONE.
std::uint64_t FirstDifference(std::span<const std::uint8_t> bytes, const PaddedImage& padded,
                              const ChipShare& share, std::uint64_t first, std::uint64_t end) {
  for (std::uint64_t offset = first; offset < end; ++offset) {
    if (bytes[offset] != padded.At(share.imageIndex + (offset - share.first))) return offset;
  }
  return NONE;
}

bool Reserved(const FlashView& view, std::uint32_t chip, std::uint32_t block) {
  const std::uint64_t first = std::uint64_t{block} * view.blockSize;
  if (chip == 1) return first + view.blockSize <= FLASH1_RESERVED_BYTES;
  return first > FLASH2_LAST_USABLE_BYTE;
}

// One chip's blocks into reading: its map, its share of the survey, and the check's first
// difference when no earlier block had one.
void ReadChip(const FlashView& view, const PaddedImage& padded, std::uint32_t chip,
              ChipsReading& reading, bool& differs) {
  const std::span<const std::uint8_t> bytes = ChipBytes(view, chip);
  const ChipShare share = ShareOf(view, padded, chip);
  std::string& map = reading.maps[chip - 1];
  const std::uint64_t blocks = (bytes.size() + view.blockSize - 1) / view.blockSize;
  map.reserve(blocks);
  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t first = block * view.blockSize;
    const std::uint64_t end = std::min<std::uint64_t>(first + view.blockSize, bytes.size());
    const std::uint64_t shareFirst = std::max(first, share.first);
    const std::uint64_t shareEnd = std::min(end, share.end);
    const bool inShare = shareFirst < shareEnd;
    const bool holdsImage = inShare && Matches(bytes, padded, share, shareFirst, shareEnd);
    if (inShare && !holdsImage && !differs) {
      differs = true;
      ImageCheck& check = reading.check;
      check.chip = chip;
      check.offset = FirstDifference(bytes, padded, share, shareFirst, shareEnd);
      check.imageOffset = share.imageIndex + (check.offset - share.first);
      check.chipByte = bytes[check.offset];
      check.expectedByte = padded.At(check.imageOffset);
    }
    char kind = BLOCK_OTHER;
    if (Reserved(view, chip, static_cast<std::uint32_t>(block))) {
      kind = BLOCK_RESERVED;
    } else if (holdsImage) {
      kind = BLOCK_IMAGE;
    } else if (AllErased(bytes.data() + first, end - first)) {
      kind = BLOCK_ERASED;
    }
    map += kind;
    if (!inShare) continue;
    ++reading.survey.blocks;
    if (kind == BLOCK_IMAGE) ++reading.survey.intactBlocks;
    if (kind == BLOCK_ERASED) ++reading.survey.erasedBlocks;
  }
}

}  // namespace

ChipsReading ReadChips(const FlashView& view, bool withCrc32) {
  ChipsReading reading;
  if (view.blockSize == 0) return reading;
  const PaddedImage padded(view);
  bool differs = false;
  std::uint64_t covered = 0;   // padded image bytes the chips hold
  std::uint64_t crcBytes = 0;  // image bytes the chips hold
  std::uint32_t crc = 0;
  ImageCheck& check = reading.check;
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    ReadChip(view, padded, chip, reading, differs);
    const ChipShare share = ShareOf(view, padded, chip);
    if (share.first >= share.end) continue;
    covered = share.imageIndex + (share.end - share.first);
    const std::uint64_t lastIndex = padded.image.empty() ? 0 : padded.image.size() - 1;
    if (lastIndex >= share.imageIndex && lastIndex < covered) {
      check.lastChip = chip;
      check.lastOffset = share.first + (lastIndex - share.imageIndex);
    }
    const std::uint64_t imageEnd = std::min<std::uint64_t>(
        share.end, share.first + (padded.image.size() -
                                  std::min<std::uint64_t>(padded.image.size(), share.imageIndex)));
    if (imageEnd > share.first) {
      if (withCrc32)
        crc = Crc32(ChipBytes(view, chip).data() + share.first, imageEnd - share.first, crc);
      crcBytes += imageEnd - share.first;
    }
  }
  reading.survey.covered = crcBytes == padded.image.size();
  if (withCrc32) reading.survey.crc32 = crc;
  if (!differs && covered < padded.size) {
    check.imageOffset = covered;  // chip 0: the chips end here
    check.expectedByte = padded.At(covered);
  }
  // No image, nothing to verify: the chips hold no payload's image.
  check.verified = !padded.image.empty() && !differs && covered >= padded.size;
  if (!check.verified) {
    check.lastChip = 0;
    check.lastOffset = 0;
  }
  return reading;
}

ImageCheck CheckImage(const FlashView& view) { return ReadChips(view, false).check; }

std::uint64_t ImageRoomOnFlash1(const FlashView& view) {
  return view.chip1.size() > FLASH1_RESERVED_BYTES ? view.chip1.size() - FLASH1_RESERVED_BYTES : 0;
}

bool HoldsImageOf(const FlashView& view, std::uint64_t bytes, std::uint32_t crc32) {
  const std::uint64_t padded = PaddedSize(view, bytes);
  const std::uint64_t start = FLASH1_RESERVED_BYTES;
  const std::uint64_t onFlash1 = ImageRoomOnFlash1(view);
  if (padded == 0 || padded > onFlash1 + view.chip2.size()) return false;
  // The image and its filler as pieces of the two chips, in order.
  const std::span<const std::uint8_t> pieces[] = {
      view.chip1.subspan(std::min<std::uint64_t>(start, view.chip1.size()),
                         std::min(onFlash1, padded)),
      view.chip2.first(padded - std::min(onFlash1, padded))};
  std::uint32_t crc = 0;
  std::uint64_t left = bytes;
  for (const std::span<const std::uint8_t> piece : pieces) {
    const std::uint64_t imagePart = std::min<std::uint64_t>(left, piece.size());
    crc = Crc32(piece.data(), imagePart, crc);
    left -= imagePart;
    if (!AllErased(piece.data() + imagePart, piece.size() - imagePart)) return false;
  }
  return crc == crc32;
}

}  // namespace fw::tools

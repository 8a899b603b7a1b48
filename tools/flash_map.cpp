// The block map and the image check over the two NOR chips.
#include "tools/flash_map.h"

#include <algorithm>

#include "flash/flash_control.h"
#include "platform/crc32.h"

namespace fw::tools {
namespace {

constexpr std::uint64_t NONE = ~std::uint64_t{0};

// The image with its filler: what the updater leaves from FLASH1_RESERVED_BYTES on.
struct PaddedImage {
  std::span<const std::uint8_t> image;
  std::uint64_t size = 0;  // the image rounded up to whole sectors

  explicit PaddedImage(const FlashView& view) : image(view.image) {
    size = image.size();
    if (view.sectorSize != 0 && size % view.sectorSize != 0) {
      size += view.sectorSize - size % view.sectorSize;
    }
  }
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
  const std::uint64_t onFlash1 = size1 > start ? size1 - start : 0;
  if (padded.size <= onFlash1) return share;
  share.imageIndex = onFlash1;
  share.end = std::min<std::uint64_t>(view.chip2.size(), padded.size - onFlash1);
  return share;
}

// The first chip offset in [first, end) whose byte differs from the padded image, else NONE.
std::uint64_t FirstDifference(std::span<const std::uint8_t> bytes, const PaddedImage& padded,
                              const ChipShare& share, std::uint64_t first, std::uint64_t end) {
  std::uint64_t offset = first;
  std::uint64_t index = share.imageIndex + (first - share.first);
  // The image's own bytes, then the filler.
  if (index < padded.image.size()) {
    const std::uint64_t count = std::min(end - offset, padded.image.size() - index);
    const auto chipBegin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto imageBegin = padded.image.begin() + static_cast<std::ptrdiff_t>(index);
    const auto [chipAt, imageAt] =
        std::mismatch(chipBegin, chipBegin + static_cast<std::ptrdiff_t>(count), imageBegin);
    if (imageAt != imageBegin + static_cast<std::ptrdiff_t>(count)) {
      return offset + static_cast<std::uint64_t>(chipAt - chipBegin);
    }
    offset += count;
  }
  for (; offset < end; ++offset) {
    if (bytes[offset] != 0xFF) return offset;
  }
  return NONE;
}

bool Reserved(const FlashView& view, std::uint32_t chip, std::uint32_t block) {
  const std::uint64_t first = std::uint64_t{block} * view.blockSize;
  if (chip == 1) return first + view.blockSize <= FLASH1_RESERVED_BYTES;
  return first > FLASH2_LAST_USABLE_BYTE;
}

}  // namespace

std::string BlockMap(const FlashView& view, std::uint32_t chip) {
  const std::span<const std::uint8_t> bytes = ChipBytes(view, chip);
  if (view.blockSize == 0) return {};
  const PaddedImage padded(view);
  const ChipShare share = ShareOf(view, padded, chip);
  const std::uint64_t blocks = (bytes.size() + view.blockSize - 1) / view.blockSize;
  std::string map;
  map.reserve(blocks);
  for (std::uint64_t block = 0; block < blocks; ++block) {
    const std::uint64_t first = block * view.blockSize;
    const std::uint64_t end = std::min<std::uint64_t>(first + view.blockSize, bytes.size());
    if (Reserved(view, chip, static_cast<std::uint32_t>(block))) {
      map += BLOCK_RESERVED;
      continue;
    }
    const std::uint64_t shareFirst = std::max(first, share.first);
    const std::uint64_t shareEnd = std::min(end, share.end);
    if (shareFirst < shareEnd &&
        FirstDifference(bytes, padded, share, shareFirst, shareEnd) == NONE) {
      map += BLOCK_IMAGE;
      continue;
    }
    const bool erased = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(first),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(end),
                                    [](std::uint8_t b) { return b == 0xFF; });
    map += erased ? BLOCK_ERASED : BLOCK_OTHER;
  }
  return map;
}

ImageCheck CheckImage(const FlashView& view) {
  const PaddedImage padded(view);
  ImageCheck check;
  std::uint64_t covered = 0;  // padded image bytes the chips hold
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const ChipShare share = ShareOf(view, padded, chip);
    if (share.first >= share.end) continue;
    const std::span<const std::uint8_t> bytes = ChipBytes(view, chip);
    const std::uint64_t at = FirstDifference(bytes, padded, share, share.first, share.end);
    if (at != NONE) {
      check.chip = chip;
      check.offset = at;
      check.imageOffset = share.imageIndex + (at - share.first);
      check.chipByte = bytes[at];
      check.expectedByte = padded.At(check.imageOffset);
      return check;
    }
    covered = share.imageIndex + (share.end - share.first);
    const std::uint64_t lastIndex = padded.image.empty() ? 0 : padded.image.size() - 1;
    if (lastIndex >= share.imageIndex && lastIndex < covered) {
      check.lastChip = chip;
      check.lastOffset = share.first + (lastIndex - share.imageIndex);
    }
  }
  if (covered < padded.size) {
    check.imageOffset = covered;  // chip 0: the chips end here
    check.expectedByte = padded.At(covered);
    return check;
  }
  check.verified = true;
  return check;
}

ImageSurvey SurveyImage(const FlashView& view) {
  const PaddedImage padded(view);
  ImageSurvey survey;
  std::uint64_t crcBytes = 0;  // image bytes the CRC has taken in
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const ChipShare share = ShareOf(view, padded, chip);
    if (share.first >= share.end || view.blockSize == 0) continue;
    const std::span<const std::uint8_t> bytes = ChipBytes(view, chip);
    const std::string map = BlockMap(view, chip);
    for (std::uint64_t block = share.first / view.blockSize;
         block * view.blockSize < share.end && block < map.size(); ++block) {
      ++survey.blocks;
      if (map[block] == BLOCK_IMAGE) ++survey.intactBlocks;
      if (map[block] == BLOCK_ERASED) ++survey.erasedBlocks;
    }
    const std::uint64_t imageEnd = std::min<std::uint64_t>(
        share.end, share.first + (padded.image.size() -
                                  std::min<std::uint64_t>(padded.image.size(), share.imageIndex)));
    if (imageEnd > share.first) {
      survey.crc32 = Crc32(bytes.data() + share.first, imageEnd - share.first, survey.crc32);
      crcBytes += imageEnd - share.first;
    }
  }
  survey.covered = crcBytes == padded.image.size();
  return survey;
}

}  // namespace fw::tools

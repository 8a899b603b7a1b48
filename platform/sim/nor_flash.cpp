// The simulated NOR flash driver: its control requests, with injected faults and power loss.
#include "platform/sim/nor_flash.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/bytes.h"

namespace fw::sim {
namespace {

using namespace nor_request;

// The driver keeps the boot area of flash 1 and the top of flash 2 out of reach.
constexpr std::uint64_t FLASH1_RESERVED_BYTES = 0xC0000;
constexpr std::uint64_t FLASH2_LAST_USABLE_BYTE = 0xFDFFFF;
constexpr std::uint32_t CLAIMED = 0xFFFFFFFF;

// The requests that touch a chip or the NAND flash, which the power-loss fault counts.
bool IsFlashRequest(std::uint32_t code) {
  return code == ERASE_BLOCK || code == WRITE_SECTOR || code == READ_SECTOR ||
         code == ERASE_NAND_BLOCK;
}

// A 4-byte little-endian number in, as the processor lays it out.
bool ReadNumber(std::span<const std::uint8_t> in, std::uint32_t inSize, std::uint32_t* value) {
  if (inSize != 4 || in.size() < 4) return false;
  *value = LoadLe32(in.data());
  return true;
}

bool WriteNumber(std::span<std::uint8_t> out, std::uint32_t outSize, std::uint32_t value) {
  if (outSize != 4 || out.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace

FlashBoard::FlashBoard(DeviceState& state, std::span<std::uint8_t> chip1,
                       std::span<std::uint8_t> chip2, FaultSet faults)
    : state_(state), chips_{chip1, chip2}, faults_(std::move(faults)) {}

std::int32_t FlashBoard::Control(std::uint32_t chip, std::uint32_t code, const void* in,
                                 std::uint32_t inSize, void* out, std::uint32_t outSize) {
  const RequestBuffers buffers = BuffersOf(
      BytesTouched(FindNorRequest(code), inSize, outSize, state_.geometry.sectorSize), in, out);
  return Control(chip, code, buffers.in, inSize, buffers.out, outSize);
}

std::int32_t FlashBoard::Control(std::uint32_t chip, std::uint32_t code,
                                 std::span<const std::uint8_t> in, std::uint32_t inSize,
                                 std::span<std::uint8_t> out, std::uint32_t outSize) {
  if (poweredOff_ || processEnded_) return 0;
  if (IsFlashRequest(code)) {
    const std::optional<std::uint32_t> limit = faults_.PowerAfterFlashRequests();
    if (limit && flashRequests_ >= *limit) {
      CutPower(FaultKind::Power);
      return 0;
    }
    // The request after the last one never comes: the process is gone before it.
    const std::optional<std::uint32_t> end = faults_.EndAfterFlashRequests();
    if (end && flashRequests_ >= *end) {
      processEnded_ = true;
      return 0;
    }
    ++flashRequests_;
  }
  const bool served = Serve(chip == 1 ? 1 : 2, code, in, inSize, out, outSize);
  if (onRequest) onRequest(code);
  return served ? 1 : 0;
}

void FlashBoard::CutPower(std::optional<FaultKind> cause) {
  if (poweredOff_) return;
  poweredOff_ = true;
  cutBy_ = cause;
  if (onPowerLoss) onPowerLoss();
}

bool FlashBoard::Serve(std::uint32_t chip, std::uint32_t code, std::span<const std::uint8_t> in,
                       std::uint32_t inSize, std::span<std::uint8_t> out, std::uint32_t outSize) {
  const NorGeometry& geometry = state_.geometry;
  std::uint32_t number = 0;
  switch (code) {
    case GET_SECTOR_SIZE:
      return WriteNumber(out, outSize, geometry.sectorSize);
    case GET_BLOCK_SIZE:
      return WriteNumber(out, outSize, geometry.blockSize);
    case GET_BLOCK_COUNT:
      return WriteNumber(out, outSize, geometry.blockCount);
    case ERASE_BLOCK:
      return ReadNumber(in, inSize, &number) && EraseBlock(chip, number);
    case WRITE_SECTOR:
      // The size argument of a sector request carries the sector number.
      return WriteSector(chip, in, inSize);
    case READ_SECTOR:
      return ReadSector(chip, out, outSize);
    case CLAIM_FLASH:
      return ClaimFlash();
    case ERASE_NAND_BLOCK:
      return ReadNumber(in, inSize, &number) && EraseNandBlock(number);
    case RESTART_DEVICE:
      ++state_.restarts;
      return true;
    default:
      return false;
  }
}

const FlashBoard::UsableRange& FlashBoard::Usable() {
  const NorGeometry& geometry = state_.geometry;
  if (usable_.blockSize != geometry.blockSize || usable_.chipEnd != geometry.ChipBytes()) {
    const std::uint64_t block = geometry.blockSize;
    usable_.blockSize = geometry.blockSize;
    usable_.chipEnd = geometry.ChipBytes();
    for (int n = 0; n < 2; ++n) {
      usable_.end[n] = std::min<std::uint64_t>(usable_.chipEnd, chips_[n].size());
    }
    // Flash 1 refuses every block lying wholly below the reserved bytes; flash 2 every block that
    // starts beyond its last usable byte.
    usable_.begin[0] = block == 0 ? 0 : FLASH1_RESERVED_BYTES / block * block;
    usable_.begin[1] = 0;
    if (block != 0) {
      usable_.end[1] =
          std::min<std::uint64_t>(usable_.end[1], (FLASH2_LAST_USABLE_BYTE / block + 1) * block);
    }
  }
  return usable_;
}

std::span<std::uint8_t> FlashBoard::UsableBytes(std::uint32_t chip, std::uint64_t first,
                                                std::uint64_t count) {
  const UsableRange& usable = Usable();
  if (count == 0 || usable.blockSize == 0) return {};
  const std::uint64_t begin = usable.begin[chip - 1];
  const std::uint64_t end = usable.end[chip - 1];
  if (first < begin || first > end || count > end - first) return {};
  return chips_[chip - 1].subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

bool FlashBoard::EraseBlock(std::uint32_t chip, std::uint32_t block) {
  const std::uint32_t size = state_.geometry.blockSize;
  const std::span<std::uint8_t> bytes = UsableBytes(chip, std::uint64_t{block} * size, size);
  if (bytes.empty() || faults_.Strike(FaultKind::Erase, chip, block)) return false;
  if (!MayChange(chip, block)) return false;
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
  chipsChanged_ = true;
  return true;
}

bool FlashBoard::WriteSector(std::uint32_t chip, std::span<const std::uint8_t> data,
                             std::uint32_t sector) {
  const std::uint32_t size = state_.geometry.sectorSize;
  const std::span<std::uint8_t> bytes = UsableBytes(chip, std::uint64_t{sector} * size, size);
  if (bytes.empty() || data.size() < bytes.size() || faults_.Strike(FaultKind::Write, chip, sector))
    return false;
  if (!MayChange(chip, static_cast<std::uint32_t>(std::uint64_t{sector} * size /
                                                  state_.geometry.blockSize))) {
    return false;
  }
  // Programming only clears bits; raising one takes an erase. In 8-byte words: a byte loop
  // made the chip the slowest part of a whole run.
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::uint64_t with;
    std::memcpy(&word, bytes.data() + i, 8);
    std::memcpy(&with, data.data() + i, 8);
    word &= with;
    std::memcpy(bytes.data() + i, &word, 8);
  }
  for (; i < bytes.size(); ++i) bytes[i] &= data[i];
  chipsChanged_ = true;
  const std::uint64_t end = (std::uint64_t{sector} + 1) * size;
  if (onBlockWritten && end % state_.geometry.blockSize == 0) onBlockWritten(chip, end);
  return true;
}

bool FlashBoard::ReadSector(std::uint32_t chip, std::span<std::uint8_t> out, std::uint32_t sector) {
  const std::uint32_t size = state_.geometry.sectorSize;
  const std::span<std::uint8_t> bytes = UsableBytes(chip, std::uint64_t{sector} * size, size);
  // Decided before the caller's buffer is touched: a failed read leaves it as it was.
  if (bytes.empty() || out.size() < bytes.size() || faults_.Strike(FaultKind::Read, chip, sector))
    return false;
  std::memcpy(out.data(), bytes.data(), bytes.size());
  if (faults_.Strike(FaultKind::Flip, chip, sector)) {
    // A bit lost on the way: only the copy is wrong, the chip holds the right bytes.
    out[sector % size] ^= static_cast<std::uint8_t>(1u << (sector % 8));
  }
  return true;
}

bool FlashBoard::MayChange(std::uint32_t chip, std::uint32_t block) {
  if (!changeAllowed_) changeAllowed_ = !beforeFirstChange || beforeFirstChange(chip, block);
  return changeAllowed_;
}

bool FlashBoard::ClaimFlash() {
  // The hook stands for a millisecond's sleep; whoever holds the marker may clear it meanwhile.
  while (state_.claimMarker != 0) {
    if (!claimWait || !claimWait()) return false;
  }
  state_.claimMarker = CLAIMED;
  return true;
}

bool FlashBoard::EraseNandBlock(std::uint32_t block) {
  if (block >= NAND_BLOCKS) return false;
  if (state_.nandErased.size() != NAND_BLOCKS) {
    state_.nandErased.resize(NAND_BLOCKS, false);
  }
  if (faults_.Strike(FaultKind::Nand, 0, block)) return false;
  state_.nandErased[block] = true;
  if (std::all_of(state_.nandErased.begin(), state_.nandErased.end(),
                  [](bool erased) { return erased; })) {
    // Every block gone: the NAND file system with it.
    if (onNandFormatted) onNandFormatted();
    ++state_.nandFormats;
    state_.nandErased.assign(NAND_BLOCKS, false);
  }
  return true;
}

}  // namespace fw::sim

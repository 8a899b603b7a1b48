// The double's NOR flash board over two memory-mapped chip files.
#include "tests/wince/coredll_double/double_nor_flash.h"

#include <algorithm>
#include <cstring>

namespace fw::wince_double {
namespace {

// The driver's request codes, written out here on their own so that a wrong code in the updater
// shows as a refused request.
constexpr DWORD GET_SECTOR_SIZE = 240;
constexpr DWORD GET_BLOCK_SIZE = 244;
constexpr DWORD GET_BLOCK_COUNT = 248;
constexpr DWORD ERASE_BLOCK = 252;
constexpr DWORD WRITE_SECTOR = 256;
constexpr DWORD READ_SECTOR = 260;
constexpr DWORD CLAIM_FLASH = 8000;
constexpr DWORD ERASE_NAND_BLOCK = 8004;
constexpr DWORD RESTART_DEVICE = 8008;

constexpr std::uint64_t FLASH1_RESERVED = 0xC0000;
constexpr std::uint64_t FLASH2_LAST_BYTE = 0xFDFFFF;
constexpr std::uint32_t NAND_BLOCKS = 2048;

bool NumberIn(const void* in, DWORD size, std::uint32_t* number) {
  if (in == nullptr || size != 4) return false;
  std::memcpy(number, in, 4);
  return true;
}

bool NumberOut(void* out, DWORD size, std::uint32_t number, DWORD* returned) {
  if (out == nullptr || size != 4) return false;
  std::memcpy(out, &number, 4);
  *returned = 4;
  return true;
}

}  // namespace

NorBoard::NorBoard(Geometry geometry, std::wstring chip1, std::wstring chip2,
                   std::uint32_t claimMarker)
    : geometry_(geometry),
      files_{std::move(chip1), std::move(chip2)},
      claimMarker_(claimMarker),
      nandErased_(NAND_BLOCKS, false) {}

NorBoard::~NorBoard() {
  Flush();
  for (int n = 0; n < 2; ++n) {
    if (views_[n] != nullptr) UnmapViewOfFile(views_[n]);
    if (mappings_[n] != nullptr) CloseHandle(mappings_[n]);
  }
}

bool NorBoard::Ready() {
  if (mapped_) return usable_;
  mapped_ = true;
  const std::uint64_t size = std::uint64_t{geometry_.blockSize} * geometry_.blockCount;
  for (int n = 0; n < 2; ++n) {
    const HANDLE file = CreateFileW(files_[n].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER actual{};
    const bool sized = GetFileSizeEx(file, &actual) && std::uint64_t(actual.QuadPart) == size;
    mappings_[n] =
        sized ? CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr) : nullptr;
    CloseHandle(file);  // the mapping keeps the file
    if (mappings_[n] == nullptr) return false;
    views_[n] = static_cast<std::uint8_t*>(MapViewOfFile(mappings_[n], FILE_MAP_WRITE, 0, 0, 0));
    if (views_[n] == nullptr) return false;
  }
  usable_ = true;
  return true;
}

void NorBoard::Flush() {
  for (int n = 0; n < 2; ++n) {
    if (views_[n] != nullptr) FlushViewOfFile(views_[n], 0);
  }
}

std::uint8_t* NorBoard::Bytes(std::uint32_t chip, std::uint64_t first, std::uint64_t count) {
  const std::uint64_t block = geometry_.blockSize;
  if (count == 0 || block == 0 || !Ready()) return nullptr;
  std::uint64_t begin = 0;
  std::uint64_t end = block * geometry_.blockCount;
  // Flash 1 refuses the blocks wholly below its reserved bytes; flash 2 every block that starts
  // beyond its last usable byte.
  if (chip == 1) begin = FLASH1_RESERVED / block * block;
  if (chip == 2) end = std::min(end, (FLASH2_LAST_BYTE / block + 1) * block);
  if (first < begin || first > end || count > end - first) return nullptr;
  return views_[chip - 1] + first;
}

BOOL NorBoard::Control(std::uint32_t chip, DWORD code, const void* in, DWORD inSize, void* out,
                       DWORD outSize, DWORD* returned, BoardEvent* event) {
  *returned = 0;
  *event = BoardEvent::None;
  const std::uint32_t sector = geometry_.sectorSize;
  std::uint32_t number = 0;
  switch (code) {
    case GET_SECTOR_SIZE:
      return NumberOut(out, outSize, geometry_.sectorSize, returned);
    case GET_BLOCK_SIZE:
      return NumberOut(out, outSize, geometry_.blockSize, returned);
    case GET_BLOCK_COUNT:
      return NumberOut(out, outSize, geometry_.blockCount, returned);
    case ERASE_BLOCK: {
      if (!NumberIn(in, inSize, &number)) return FALSE;
      std::uint8_t* bytes =
          Bytes(chip, std::uint64_t{number} * geometry_.blockSize, geometry_.blockSize);
      if (bytes == nullptr) return FALSE;
      std::memset(bytes, 0xFF, geometry_.blockSize);
      return TRUE;
    }
    case WRITE_SECTOR: {
      // The size argument carries the sector number.
      std::uint8_t* bytes =
          in != nullptr ? Bytes(chip, std::uint64_t{inSize} * sector, sector) : nullptr;
      if (bytes == nullptr) return FALSE;
      const auto* data = static_cast<const std::uint8_t*>(in);
      for (std::uint32_t i = 0; i < sector; ++i) bytes[i] &= data[i];  // NOR programs by AND
      return TRUE;
    }
    case READ_SECTOR: {
      const std::uint8_t* bytes =
          out != nullptr ? Bytes(chip, std::uint64_t{outSize} * sector, sector) : nullptr;
      if (bytes == nullptr) return FALSE;
      std::memcpy(out, bytes, sector);
      *returned = sector;
      return TRUE;
    }
    case CLAIM_FLASH:
      // Nothing in this process could clear a set marker: the wait is given up at once.
      if (claimMarker_ != 0) {
        *event = BoardEvent::ClaimRefused;
        return FALSE;
      }
      claimMarker_ = 0xFFFFFFFFu;
      *event = BoardEvent::Claimed;
      return TRUE;
    case ERASE_NAND_BLOCK:
      if (!NumberIn(in, inSize, &number) || number >= NAND_BLOCKS) return FALSE;
      nandErased_[number] = true;
      if (std::all_of(nandErased_.begin(), nandErased_.end(), [](bool e) { return e; })) {
        *event = BoardEvent::NandFormatted;
        nandErased_.assign(NAND_BLOCKS, false);
      }
      return TRUE;
    case RESTART_DEVICE:
      *event = BoardEvent::RestartArmed;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace fw::wince_double

// The simulated NOR flash driver's control requests and what each does with the caller's two
// buffers: the one table the driver and the emulator's DeviceIoControl both read, so that what a
// call is checked for is what the driver touches.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fw::sim {

// The request codes the simulated NOR flash driver serves.
namespace nor_request {
inline constexpr std::uint32_t GET_SECTOR_SIZE = 240;
inline constexpr std::uint32_t GET_BLOCK_SIZE = 244;
inline constexpr std::uint32_t GET_BLOCK_COUNT = 248;
inline constexpr std::uint32_t ERASE_BLOCK = 252;
inline constexpr std::uint32_t WRITE_SECTOR = 256;
inline constexpr std::uint32_t READ_SECTOR = 260;
inline constexpr std::uint32_t CLAIM_FLASH = 8000;
inline constexpr std::uint32_t ERASE_NAND_BLOCK = 8004;
inline constexpr std::uint32_t RESTART_DEVICE = 8008;
}  // namespace nor_request

// What a request does with one of its buffers.
enum class BufferUse : std::uint8_t {
  None,    // never touched, whatever its size argument says
  Number,  // a 4-byte number, touched only when its size argument is exactly 4
  Sector,  // one whole sector; its size argument carries the sector number, not a length
};

struct NorRequest {
  std::uint32_t code;
  std::string_view name;  // for messages: "a sector read"
  BufferUse in;
  BufferUse out;
};

inline constexpr NorRequest NOR_REQUESTS[] = {
    {nor_request::GET_SECTOR_SIZE, "a sector size query", BufferUse::None, BufferUse::Number},
    {nor_request::GET_BLOCK_SIZE, "a block size query", BufferUse::None, BufferUse::Number},
    {nor_request::GET_BLOCK_COUNT, "a block count query", BufferUse::None, BufferUse::Number},
    {nor_request::ERASE_BLOCK, "a block erase", BufferUse::Number, BufferUse::None},
    {nor_request::WRITE_SECTOR, "a sector write", BufferUse::Sector, BufferUse::None},
    {nor_request::READ_SECTOR, "a sector read", BufferUse::None, BufferUse::Sector},
    {nor_request::CLAIM_FLASH, "a flash claim", BufferUse::None, BufferUse::None},
    {nor_request::ERASE_NAND_BLOCK, "a NAND block erase", BufferUse::Number, BufferUse::None},
    {nor_request::RESTART_DEVICE, "a restart", BufferUse::None, BufferUse::None},
};

// The row of code; null for a code the driver does not serve (it touches no buffer then).
const NorRequest* FindNorRequest(std::uint32_t code);

// How many bytes of each buffer a request touches, given its size arguments and the chips'
// sector size: a buffer the driver is handed must hold at least that many.
struct RequestBytes {
  std::uint32_t in = 0;
  std::uint32_t out = 0;
  bool operator==(const RequestBytes&) const = default;
};
RequestBytes BytesTouched(const NorRequest* request, std::uint32_t inSize, std::uint32_t outSize,
                          std::uint32_t sectorSize);

// The caller's two buffers as the bytes a request touches of them; a null buffer is empty.
struct RequestBuffers {
  std::span<const std::uint8_t> in;
  std::span<std::uint8_t> out;
};
RequestBuffers BuffersOf(const RequestBytes& bytes, const void* in, void* out);

}  // namespace fw::sim

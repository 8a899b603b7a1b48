// The emulated program's address space: regions of host memory we own, mapped at guest addresses,
// and the one checked way host code reaches them: ranges for reading, writing or both, narrow and
// wide strings with their bound and alignment, words in and out. Each failure is the text that
// completes "<call> was passed ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"

namespace fw::emulator {

constexpr std::uint32_t PAGE_SIZE = 0x1000;
constexpr std::uint64_t GUEST_ADDRESS_SPACE = 0x100000000ull;

// A guest address or word as messages name it: 0x0001F000.
std::string GuestHex(std::uint32_t value);

// What a region allows the program (host code of ours writes any region through Load).
enum Access : std::uint8_t { ACCESS_READ = 1, ACCESS_WRITE = 2, ACCESS_EXECUTE = 4 };

// One mapped range: page-aligned, its bytes host memory of the GuestMemory that made it.
struct GuestRegion {
  std::string name;  // ".text", "stack", "heap": for messages
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  std::uint8_t access = 0;
  std::uint8_t* host = nullptr;
};

class GuestMemory {
 public:
  GuestMemory() = default;
  ~GuestMemory();
  GuestMemory(const GuestMemory&) = delete;
  GuestMemory& operator=(const GuestMemory&) = delete;

  // Reserves a zeroed block of size bytes (rounded up to pages) at guest address base and maps it
  // as one region. Pages are committed on first touch, so a large heap costs what it uses. False
  // when base is not page-aligned, the range wraps or overlaps a region, or the host has no room.
  [[nodiscard]] bool Map(std::string name, std::uint32_t base, std::uint32_t size,
                         std::uint8_t access);
  // Splits [base, base + size) of a mapped block into a region of its own with another access
  // (the loader maps an image in one block, each section with its own protection). False when
  // the range is not page-aligned or not wholly inside one region.
  [[nodiscard]] bool Protect(std::string name, std::uint32_t base, std::uint32_t size,
                             std::uint8_t access);

  const std::vector<GuestRegion>& regions() const { return regions_; }
  // The region holding address; null when it is unmapped.
  const GuestRegion* RegionOf(std::uint32_t address) const;

  // The bytes from address on that allow need without a break, at most limit of them: the rest of
  // its region and of the regions after it that continue the same host block (regions that merely
  // lie side by side do not). Empty when address itself does not allow need.
  std::span<std::uint8_t> Run(std::uint32_t address, std::uint64_t limit, std::uint8_t need) const;

  // Host bytes of [address, address + size) when the whole range is mapped with every access in
  // need (contiguous regions of one block count as one); null otherwise. size 0 is valid at any
  // mapped address.
  std::uint8_t* Bytes(std::uint32_t address, std::uint32_t size, std::uint8_t need);
  const std::uint8_t* Bytes(std::uint32_t address, std::uint32_t size, std::uint8_t need) const;
  // The loader's view: as Bytes, whatever the access.
  std::uint8_t* Load(std::uint32_t address, std::uint32_t size);

  std::optional<std::uint32_t> ReadU32(std::uint32_t address) const;
  std::optional<std::uint16_t> ReadU16(std::uint32_t address) const;
  [[nodiscard]] bool WriteU32(std::uint32_t address, std::uint32_t value);
  [[nodiscard]] bool WriteU16(std::uint32_t address, std::uint16_t value);

 private:
  struct Block {
    std::uint8_t* host;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::vector<GuestRegion> regions_;  // sorted by base
};

// Host bytes of [address, address + size) when all of it allows need; what names the argument
// ("a destination"). A size of 0 touches nothing and passes at any address.
Expected<std::uint8_t*> GuestRange(GuestMemory& memory, std::uint32_t address, std::uint32_t size,
                                   std::uint8_t need, std::string_view what);

// The text that names a range ending where the guest cannot go on reading it.
std::string RunsOut(std::string_view what, std::uint32_t address, std::size_t readable);

// A NUL-terminated 8-bit string, without its terminator; at most limit bytes are looked at, and a
// string that reaches limit first ends there (strncmp's and %.3s's bound).
Expected<std::span<const std::uint8_t>> GuestString(GuestMemory& memory, std::uint32_t address,
                                                    std::string_view what,
                                                    std::uint64_t limit = UINT64_MAX);
// The same for a wide string of 16-bit units, which must be 2-byte aligned as the device's
// halfword loads need.
Expected<std::u16string> GuestWideString(GuestMemory& memory, std::uint32_t address,
                                         std::string_view what, std::uint64_t limit = UINT64_MAX);

// The fault for a misaligned pointer, which the device raises before touching memory.
std::string Misaligned(std::string_view what, std::uint32_t address, std::uint32_t alignment);

}  // namespace fw::emulator

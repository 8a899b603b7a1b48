// The emulated program's address space: regions of host memory we own, mapped at guest addresses,
// and every access from host code checked against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::emulator {

constexpr std::uint32_t PAGE_SIZE = 0x1000;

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

  // A NUL-terminated string of at most maxUnits units before its terminator; nullopt when a unit
  // before the terminator is unreadable or the terminator does not come within maxUnits.
  std::optional<std::u16string> ReadWideString(std::uint32_t address, std::size_t maxUnits) const;
  std::optional<std::string> ReadString(std::uint32_t address, std::size_t maxBytes) const;

 private:
  struct Block {
    std::uint8_t* host;
    std::size_t size;
  };
  const GuestRegion* Covering(std::uint32_t address, std::uint32_t size, std::uint8_t need) const;
  std::vector<Block> blocks_;
  std::vector<GuestRegion> regions_;  // sorted by base
};

}  // namespace fw::emulator

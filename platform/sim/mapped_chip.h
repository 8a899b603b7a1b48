// A chip file mapped into memory, so that the simulated flash writes reach the file as they happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/host/expected.h"

namespace fw::sim {

// One chip file mapped into memory (MAP_SHARED): writes reach the file without copies.
class MappedChip {
 public:
  // Maps an existing file that must be exactly size bytes, its blocks allocated on the disk
  // first; what is wrong otherwise. A private copy (privateCopy) reads the file read-only into
  // memory: changes stay there, Sync writes nothing.
  static Expected<std::unique_ptr<MappedChip>> Map(const std::filesystem::path& file,
                                                   std::uint64_t size, bool privateCopy = false);
  ~MappedChip();
  MappedChip(const MappedChip&) = delete;
  MappedChip& operator=(const MappedChip&) = delete;
  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  // False when the chip could not be written back to its file.
  [[nodiscard]] bool Sync();

 private:
  MappedChip(std::uint8_t* data, std::size_t size, bool privateCopy)
      : data_(data), size_(size), privateCopy_(privateCopy) {}
  std::uint8_t* data_;
  std::size_t size_;
  bool privateCopy_;
};

}  // namespace fw::sim

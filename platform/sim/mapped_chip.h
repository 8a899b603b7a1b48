// A chip file mapped into memory, so that the simulated flash writes reach the file as they happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "platform/expected.h"

namespace fw::sim {

// One chip file mapped into memory (MAP_SHARED): writes reach the file without copies.
class MappedChip {
 public:
  // Maps an existing file that must be exactly size bytes; what is wrong otherwise.
  static Expected<std::unique_ptr<MappedChip>> Map(const std::filesystem::path& file,
                                                   std::uint64_t size);
  ~MappedChip();
  MappedChip(const MappedChip&) = delete;
  MappedChip& operator=(const MappedChip&) = delete;
  std::span<std::uint8_t> bytes() { return {data_, size_}; }
  // False when the chip could not be written back to its file.
  [[nodiscard]] bool Sync();

 private:
  MappedChip(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fw::sim

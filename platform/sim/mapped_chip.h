// A chip file mapped into memory, so that the simulated flash writes reach the file as they happen.
#pragma once

#include <atomic>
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
  // Starts writing [offset, offset + length) of the chip to its file and returns at once, so
  // that the disk works while the run goes on; Sync still waits for every byte. Bytes changed
  // again later are written again. Does nothing where the host has no such request.
  void StartWriteBack(std::uint64_t offset, std::uint64_t length);
  // The bytes below offset are likely final (flash is programmed upwards): starts writing those
  // not yet started, in whole pieces of WRITE_BACK_PIECE bytes that end below offset; true when
  // it started some.
  bool WrittenUpTo(std::uint64_t offset);
  // The largest page-cache unit the host keeps a file in: a piece written back while the run
  // still changes another part of the same unit would make every later change there fault.
  static constexpr std::uint64_t WRITE_BACK_PIECE = std::uint64_t{2} * 1024 * 1024;
  // Writes what changed back to the file and waits until the disk has it; may run in another
  // thread than the chip's user. A failure is remembered for Sync.
  void SyncData();
  // Writes what changed back to the file and waits until the disk has it; false when it could
  // not, here or in an earlier SyncData.
  [[nodiscard]] bool Sync();

 private:
  MappedChip(std::uint8_t* data, std::size_t size, int fd) : data_(data), size_(size), fd_(fd) {}
  std::uint8_t* data_;
  std::size_t size_;
  int fd_;  // the chip file; -1 for a private copy
  std::uint64_t startedUpTo_ = 0;
  std::atomic<bool> syncFailed_ = false;
};

}  // namespace fw::sim

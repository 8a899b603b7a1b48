// The chips' way to the disk while a run goes on, so that the save's sync finds little left.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/mapped_chip.h"

namespace fw::sim {

// Works in a thread of its own (every signal blocked there): flushing the disk's cache after the
// pieces a run has handed to the disk, and syncing the chips once nothing changes them. Only a head
// start: the save's sync is what promises the bytes, and counts a failure found here.
class ChipFlusher {
 public:
  // folder: the device folder, synced to flush the disk's cache (it has nothing of its own to
  // write then); chips: outlive the flusher.
  ChipFlusher(const std::filesystem::path& folder, std::vector<MappedChip*> chips);
  ~ChipFlusher();
  ChipFlusher(const ChipFlusher&) = delete;
  ChipFlusher& operator=(const ChipFlusher&) = delete;

  // Pieces were handed to the disk: its cache is flushed once more.
  void Flush();
  // Nothing will change the chips for a while: what is left of them is written and flushed.
  void SyncChips();
  // Waits for the work asked for so far and ends the thread; asking for more afterwards does
  // nothing. A chip sync that failed is then remembered by the chip, for its Sync to answer.
  void Stop();

 private:
  void Ask(bool syncChips);
  void Serve();

  int folder_;
  std::vector<MappedChip*> chips_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool flushAsked_ = false;
  bool syncAsked_ = false;
  bool stopping_ = false;
  std::thread worker_;  // started at the first request
};

}  // namespace fw::sim

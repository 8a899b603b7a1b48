// The chips' way to the disk while a run goes on, in a thread of its own.
#include "platform/sim/chip_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace fw::sim {

ChipFlusher::ChipFlusher(const std::filesystem::path& folder, std::vector<MappedChip*> chips)
    : folder_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      chips_(std::move(chips)) {}

ChipFlusher::~ChipFlusher() {
  Stop();
  if (folder_ >= 0) ::close(folder_);
}

void ChipFlusher::Flush() { Ask(false); }

void ChipFlusher::SyncChips() { Ask(true); }

void ChipFlusher::Ask(bool syncChips) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      stopping_ = true;  // no thread to spare: the save's sync does it all
      return;
    }
  }
  (syncChips ? syncAsked_ : flushAsked_) = true;
  wake_.notify_one();
}

void ChipFlusher::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || flushAsked_ || syncAsked_; });
    if (stopping_) return;
    const bool syncChips = std::exchange(syncAsked_, false);
    flushAsked_ = false;
    lock.unlock();
    if (syncChips) {
      for (MappedChip* chip : chips_) chip->SyncData();
    } else if (folder_ >= 0) {
      (void)::fsync(folder_);
    }
    lock.lock();
  }
}

void ChipFlusher::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

}  // namespace fw::sim

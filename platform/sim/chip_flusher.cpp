// The chips' way to the disk while a run goes on, in a thread of its own.
#include "platform/sim/chip_flusher.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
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
    // Every signal blocked in the thread: the runner's handlers must interrupt the main thread's
    // reads, never land here.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
      worker_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      stopping_ = true;  // no thread to spare: the save's sync does it all
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (stopping_) return;
  }
  (syncChips ? syncAsked_ : flushAsked_) = true;
  wake_.notify_one();
}

void ChipFlusher::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || flushAsked_ || syncAsked_; });
    // What was asked before Stop is done first: whether a failed sync counts must not depend on
    // how soon the thread woke.
    if (!flushAsked_ && !syncAsked_) return;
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

// The C runtime's best-fit heap, its free spans joined as blocks are freed.
#include "emulator/c_runtime_heap.h"

#include <algorithm>

namespace fw::emulator {

GuestHeap::GuestHeap(std::uint32_t base, std::uint32_t size) {
  const std::uint32_t usable = size / HEAP_GRANULE * HEAP_GRANULE;
  if (usable > 0) PutFree(base, usable);
}

std::uint64_t GuestHeap::SpanFor(std::uint32_t size) {
  const std::uint64_t rounded =
      (std::uint64_t{size} + HEAP_GRANULE - 1) / HEAP_GRANULE * HEAP_GRANULE;
  return std::max<std::uint64_t>(rounded, HEAP_GRANULE);
}

std::optional<std::uint32_t> GuestHeap::Allocate(std::uint32_t size) {
  const std::uint64_t span = SpanFor(size);
  if (live_.size() >= MAX_LIVE_BLOCKS || span > UINT32_MAX) return std::nullopt;
  const auto best = freeBySize_.lower_bound({static_cast<std::uint32_t>(span), 0});
  if (best == freeBySize_.end()) return std::nullopt;
  const std::uint32_t address = best->second;
  const std::uint32_t rest = best->first - static_cast<std::uint32_t>(span);
  TakeFree(free_.find(address));
  if (rest > 0) PutFree(address + static_cast<std::uint32_t>(span), rest);
  live_.emplace(address, Block{static_cast<std::uint32_t>(span), size});
  // A block now covers these addresses: freeing one of them again is freeing no block.
  freed_.erase(freed_.lower_bound(address),
               freed_.lower_bound(address + static_cast<std::uint32_t>(span)));
  ++figures_.allocations;
  ++figures_.liveBlocks;
  Resized(0, size);
  return address;
}

GuestHeap::Release GuestHeap::Check(std::uint32_t address) const {
  if (live_.count(address) != 0) return Release::FREED;
  return freed_.count(address) != 0 ? Release::ALREADY_FREED : Release::NOT_A_BLOCK;
}

GuestHeap::Release GuestHeap::Free(std::uint32_t address) {
  const auto block = live_.find(address);
  if (block == live_.end()) return Check(address);
  const Block freedBlock = block->second;
  live_.erase(block);
  AddFree(address, freedBlock.span);
  if (freed_.size() < MAX_LIVE_BLOCKS) freed_.insert(address);
  --figures_.liveBlocks;
  Resized(freedBlock.size, 0);
  return Release::FREED;
}

std::optional<std::uint32_t> GuestHeap::SizeOf(std::uint32_t address) const {
  const auto block = live_.find(address);
  if (block == live_.end()) return std::nullopt;
  return block->second.size;
}

bool GuestHeap::ResizeInPlace(std::uint32_t address, std::uint32_t size) {
  const auto block = live_.find(address);
  if (block == live_.end()) return false;
  Block& current = block->second;
  const std::uint64_t span = SpanFor(size);
  if (span <= current.span) {
    const std::uint32_t tail = current.span - static_cast<std::uint32_t>(span);
    if (tail > 0) AddFree(address + static_cast<std::uint32_t>(span), tail);
  } else {
    const auto next = free_.find(address + current.span);
    if (next == free_.end() || std::uint64_t{current.span} + next->second < span) return false;
    const std::uint32_t taken = static_cast<std::uint32_t>(span) - current.span;
    const std::uint32_t rest = next->second - taken;
    TakeFree(next);
    if (rest > 0) PutFree(address + static_cast<std::uint32_t>(span), rest);
  }
  current.span = static_cast<std::uint32_t>(span);
  Resized(current.size, size);
  current.size = size;
  return true;
}

void GuestHeap::AddFree(std::uint32_t address, std::uint32_t span) {
  std::uint32_t start = address;
  std::uint32_t length = span;
  const auto next = free_.find(address + span);
  if (next != free_.end()) {
    length += next->second;
    TakeFree(next);
  }
  const auto after = free_.lower_bound(address);
  if (after != free_.begin()) {
    const auto before = std::prev(after);
    if (before->first + before->second == address) {
      start = before->first;
      length += before->second;
      TakeFree(before);
    }
  }
  PutFree(start, length);
}

void GuestHeap::PutFree(std::uint32_t start, std::uint32_t length) {
  free_.emplace(start, length);
  freeBySize_.emplace(length, start);
}

std::map<std::uint32_t, std::uint32_t>::iterator GuestHeap::TakeFree(
    std::map<std::uint32_t, std::uint32_t>::iterator span) {
  freeBySize_.erase({span->second, span->first});
  return free_.erase(span);
}

void GuestHeap::Resized(std::uint32_t before, std::uint32_t after) {
  figures_.bytesInUse = figures_.bytesInUse - before + after;
  figures_.peakBytesInUse = std::max(figures_.peakBytesInUse, figures_.bytesInUse);
}

}  // namespace fw::emulator

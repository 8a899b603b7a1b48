// malloc, free and realloc over the runtime's heap.
#include <algorithm>
#include <cstring>

#include "emulator/c_runtime.h"

namespace fw::emulator {
namespace {

CallOutcome NotABlock(GuestCall& call, std::uint32_t address, GuestHeap::Release why) {
  return call.BadArgument(GuestHex(address) + (why == GuestHeap::Release::ALREADY_FREED
                                                   ? ", a block the heap had already freed"
                                                   : ", which is no block the heap gave"));
}

}  // namespace

void CRuntime::Fill(std::uint32_t address, std::uint32_t size, std::uint8_t byte) {
  // Every block lies in the heap's own read/write region.
  if (size > 0) std::memset(memory_.Load(address, size), byte, size);
}

std::uint32_t CRuntime::Allocate(std::uint32_t size) {
  const std::optional<std::uint32_t> address = heap_.Allocate(size);
  if (!address) return 0;
  Fill(*address, size, UNWRITTEN_BYTE);
  return *address;
}

CallOutcome CRuntime::Free(GuestCall& call, std::uint32_t address) {
  if (address == 0) return CallOutcome::Return(0);
  const std::optional<std::uint32_t> size = heap_.SizeOf(address);
  const GuestHeap::Release released = heap_.Free(address);
  if (released != GuestHeap::Release::FREED) return NotABlock(call, address, released);
  Fill(address, size.value_or(0), FREED_BYTE);
  return CallOutcome::Return(0);
}

CallOutcome CRuntime::Realloc(GuestCall& call) {
  const std::uint32_t address = RegisterArg(call, 0);
  const std::uint32_t size = RegisterArg(call, 1);
  if (address == 0) return CallOutcome::Return(Allocate(size));
  const std::optional<std::uint32_t> old = heap_.SizeOf(address);
  if (!old) return NotABlock(call, address, heap_.Check(address));
  // CE's realloc frees the block and answers NULL for a size of zero.
  if (size == 0) return Free(call, address);
  if (heap_.ResizeInPlace(address, size)) {
    if (size > *old) Fill(address + *old, size - *old, UNWRITTEN_BYTE);
    if (size < *old) Fill(address + size, *old - size, FREED_BYTE);
    return CallOutcome::Return(address);
  }
  const std::uint32_t moved = Allocate(size);
  // Out of room: the old block stays as it was.
  if (moved == 0) return CallOutcome::Return(0);
  const std::uint32_t kept = std::min(*old, size);
  // Both blocks are the heap's own read/write region.
  std::memcpy(memory_.Load(moved, kept), memory_.Load(address, kept), kept);
  heap_.Free(address);
  Fill(address, *old, FREED_BYTE);
  return CallOutcome::Return(moved);
}

void CRuntime::AddHeap(ImportTable& table) {
  table.Add(CRT_LIBRARY, "malloc", [this](GuestCall& call) {
    return CallOutcome::Return(Allocate(RegisterArg(call, 0)));
  });
  table.Add(CRT_LIBRARY, "free",
            [this](GuestCall& call) { return Free(call, RegisterArg(call, 0)); });
  table.Add(CRT_LIBRARY, "realloc", [this](GuestCall& call) { return Realloc(call); });
}

}  // namespace fw::emulator

// The C runtime's heap bookkeeping: a best-fit allocator over a range of guest addresses, its
// blocks kept host-side, so nothing the program writes can corrupt it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace fw::emulator {

// Blocks start and end on this boundary; a block of 0 bytes still takes one granule, so that
// each allocation has an address of its own.
constexpr std::uint32_t HEAP_GRANULE = 8;

// What a new block (and the stack the program has not written yet) holds, and what a freed block
// is left holding: patterns, where the device's memory would hold whatever was there before, so
// that a program reading memory it never wrote, or a block it freed, does not see zeros it
// happens to expect.
constexpr std::uint8_t UNWRITTEN_BYTE = 0xCD;
constexpr std::uint8_t FREED_BYTE = 0xDD;

struct HeapFigures {
  std::uint64_t allocations = 0;  // blocks handed out (malloc, and realloc where it moved a block)
  std::uint32_t bytesInUse = 0;   // bytes the live blocks were asked for
  std::uint32_t peakBytesInUse = 0;
  std::uint32_t liveBlocks = 0;
};

class GuestHeap {
 public:
  // The heap spans [base, base + size); base is granule-aligned, size is rounded down to granules.
  GuestHeap(std::uint32_t base, std::uint32_t size);

  // The most blocks live at once: the host keeps a record of each, and a program must not make
  // that record outgrow the host (a million blocks is far beyond any program of ours).
  static constexpr std::size_t MAX_LIVE_BLOCKS = std::size_t{1} << 20;

  // A new block of size bytes in the smallest free span that holds it (the lowest of those of
  // that size), in logarithmic time; nullopt when none does or MAX_LIVE_BLOCKS are live.
  std::optional<std::uint32_t> Allocate(std::uint32_t size);

  enum class Release : std::uint8_t { FREED, NOT_A_BLOCK, ALREADY_FREED };
  // Frees the live block at address, joining it with free neighbours. NOT_A_BLOCK or
  // ALREADY_FREED (once a block, freed since) when address is no live block; nothing changes then.
  Release Free(std::uint32_t address);
  // What Free would answer for address, without freeing it.
  Release Check(std::uint32_t address) const;

  // The size the live block at address was asked for; nullopt for any other address.
  std::optional<std::uint32_t> SizeOf(std::uint32_t address) const;
  // Makes the live block at address size bytes where it stands: shrinking always can, growing
  // only into a free span right after it. False (nothing changed) when it cannot.
  bool ResizeInPlace(std::uint32_t address, std::uint32_t size);

  const HeapFigures& figures() const { return figures_; }

 private:
  struct Block {
    std::uint32_t span;  // granules taken, in bytes
    std::uint32_t size;  // bytes asked for
  };
  static std::uint64_t SpanFor(std::uint32_t size);
  // Returns [address, address + span) to the free spans, joined with its neighbours.
  void AddFree(std::uint32_t address, std::uint32_t span);
  void Resized(std::uint32_t before, std::uint32_t after);
  // The free spans change only through these two, which keep both indexes.
  void PutFree(std::uint32_t start, std::uint32_t length);
  std::map<std::uint32_t, std::uint32_t>::iterator TakeFree(
      std::map<std::uint32_t, std::uint32_t>::iterator span);

  std::map<std::uint32_t, std::uint32_t> free_;  // start -> length, never two touching
  std::set<std::pair<std::uint32_t, std::uint32_t>> freeBySize_;  // (length, start) of each
  std::map<std::uint32_t, Block> live_;
  // Start addresses of blocks freed and not given out again, so a second free can say so; at most
  // MAX_LIVE_BLOCKS of them (past that, a second free is one of no block).
  std::set<std::uint32_t> freed_;
  HeapFigures figures_;
};

}  // namespace fw::emulator

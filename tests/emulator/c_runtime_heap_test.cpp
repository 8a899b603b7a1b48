// malloc, free and realloc: best fit, freed spans joined, bytes kept across a move, and a free of
// anything but a live block a fault that names it.
#include "emulator/c_runtime_heap.h"

#include <gtest/gtest.h>

#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::HEAP;

TEST(CRuntimeHeap, FreedBlocksAreReusedAndJoinTheirNeighbours) {
  CRuntimeGuest guest;
  const std::uint32_t a = guest.Returned("malloc", {10});
  const std::uint32_t b = guest.Returned("malloc", {16});
  const std::uint32_t c = guest.Returned("malloc", {1});
  const std::uint32_t d = guest.Returned("malloc", {8});
  // Aligned, within the heap, and not overlapping: a's 10 bytes take two granules.
  EXPECT_EQ(a, HEAP);
  EXPECT_EQ(b, HEAP + 16);
  EXPECT_EQ(c, HEAP + 32);
  EXPECT_EQ(d, HEAP + 40);

  guest.Returned("free", {b});
  EXPECT_EQ(guest.Returned("malloc", {24}), HEAP + 48) << "b's 16 bytes hold no 24";
  EXPECT_EQ(guest.Returned("malloc", {12}), b) << "the one span that fits";
  guest.Returned("free", {b});
  // Freeing a joins it to b's free span after it, freeing c joins it to the span before it.
  guest.Returned("free", {a});
  guest.Returned("free", {c});
  EXPECT_EQ(guest.Returned("malloc", {40}), a);
}

TEST(CRuntimeHeap, ABlockGoesToTheSmallestFreeSpanThatHoldsIt) {
  GuestHeap heap(HEAP, 0x1000);
  const std::uint32_t a = *heap.Allocate(32);
  const std::uint32_t b = *heap.Allocate(8);
  const std::uint32_t c = *heap.Allocate(16);
  const std::uint32_t d = *heap.Allocate(8);
  ASSERT_EQ(heap.Free(a), GuestHeap::Release::FREED);
  ASSERT_EQ(heap.Free(c), GuestHeap::Release::FREED);
  EXPECT_EQ(heap.Allocate(12), c) << "16 bytes at c, not the 32 lower down at a";
  EXPECT_EQ(heap.Allocate(20), a);
  EXPECT_EQ(heap.Allocate(4), a + 24) << "what is left of a's span";
  EXPECT_GT(*heap.Allocate(40), d);
  static_cast<void>(b);
}

// The host's record of the blocks is bounded: past MAX_LIVE_BLOCKS an allocation fails as on a
// heap out of room, and a freed block makes room again.
TEST(CRuntimeHeap, LiveBlocksAreBoundedWhateverTheHeapsRoom) {
  GuestHeap heap(HEAP, 0x10000000);
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < GuestHeap::MAX_LIVE_BLOCKS; ++i) {
    const std::optional<std::uint32_t> block = heap.Allocate(1);
    ASSERT_TRUE(block) << i;
    last = *block;
  }
  EXPECT_FALSE(heap.Allocate(1));
  EXPECT_EQ(heap.figures().liveBlocks, GuestHeap::MAX_LIVE_BLOCKS);
  ASSERT_EQ(heap.Free(last), GuestHeap::Release::FREED);
  EXPECT_EQ(heap.Allocate(1), last);
}

TEST(CRuntimeHeap, EveryBlockHasAnAddressOfItsOwnEvenOfNoBytes) {
  CRuntimeGuest guest;
  const std::uint32_t first = guest.Returned("malloc", {0});
  const std::uint32_t second = guest.Returned("malloc", {0});
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(first % 8, 0u);
  guest.Returned("free", {first});
  guest.Returned("free", {second});
  EXPECT_EQ(guest.Returned("free", {0}), 0u) << "free(NULL) does nothing";
}

// Memory the program never wrote, or gave back, holds a pattern, not the zeros of a new page: a
// read of it shows.
TEST(CRuntimeHeap, NewBlocksHoldAPatternAndFreedOnesAnother) {
  CRuntimeGuest guest;
  const std::string unwritten(4, static_cast<char>(UNWRITTEN_BYTE));
  const std::string freed(4, static_cast<char>(FREED_BYTE));
  const std::uint32_t block = guest.Returned("malloc", {4});
  EXPECT_EQ(guest.Bytes(block, 4), unwritten);
  std::memcpy(guest.memory.Load(block, 4), "ABCD", 4);
  guest.Returned("free", {block});
  EXPECT_EQ(guest.Bytes(block, 4), freed);
  EXPECT_EQ(guest.Returned("malloc", {4}), block);
  EXPECT_EQ(guest.Bytes(block, 4), unwritten) << "a block given again is new";

  // realloc: the bytes it adds are new, the ones it gives back or leaves behind are freed.
  std::memcpy(guest.memory.Load(block, 4), "ABCD", 4);
  EXPECT_EQ(guest.Returned("realloc", {block, 8}), block);
  EXPECT_EQ(guest.Bytes(block, 8), "ABCD" + unwritten);
  EXPECT_EQ(guest.Returned("realloc", {block, 2}), block);
  EXPECT_EQ(guest.Bytes(block + 2, 2), freed.substr(0, 2));
  guest.Returned("malloc", {8});  // hems the block in
  const std::uint32_t moved = guest.Returned("realloc", {block, 64});
  ASSERT_NE(moved, block);
  EXPECT_EQ(guest.Bytes(moved, 4), "AB" + unwritten.substr(0, 2));
  EXPECT_EQ(guest.Bytes(block, 2), freed.substr(0, 2));
}

TEST(CRuntimeHeap, AHeapOutOfRoomAnswersNull) {
  CRuntimeGuest guest(0x1000);
  EXPECT_EQ(guest.Returned("malloc", {0x1001}), 0u);
  EXPECT_EQ(guest.Returned("malloc", {0xFFFFFFFFu}), 0u) << "no wrap in the rounding";
  const std::uint32_t whole = guest.Returned("malloc", {0x1000});
  EXPECT_EQ(whole, HEAP);
  EXPECT_EQ(guest.Returned("malloc", {0}), 0u);
  EXPECT_EQ(guest.Returned("realloc", {0, 1}), 0u);
  guest.Returned("free", {whole});
  EXPECT_EQ(guest.Returned("malloc", {0xFF8}), HEAP);
}

TEST(CRuntimeHeap, ReallocKeepsTheBytesWhereverTheBlockGoes) {
  CRuntimeGuest guest;
  const std::uint32_t block = guest.Returned("malloc", {8});
  std::memcpy(guest.memory.Load(block, 8), "ABCDEFGH", 8);
  guest.Returned("malloc", {8});

  // Hemmed in by the block after it, growing moves the block, and its old place is free again.
  const std::uint32_t moved = guest.Returned("realloc", {block, 100});
  EXPECT_NE(moved, block);
  EXPECT_EQ(guest.Bytes(moved, 8), "ABCDEFGH");
  EXPECT_EQ(guest.Returned("malloc", {8}), block);
  // With free room after it, the block grows where it is; shrinking never moves it.
  EXPECT_EQ(guest.Returned("realloc", {moved, 200}), moved);
  EXPECT_EQ(guest.Returned("realloc", {moved, 3}), moved);
  EXPECT_EQ(guest.Bytes(moved, 3), "ABC");
  // The space shrinking gave back is used again.
  EXPECT_EQ(guest.Returned("malloc", {8}), moved + 8);

  // Where no room is left the old block stays as it was.
  CRuntimeGuest small(0x100);
  const std::uint32_t kept = small.Returned("malloc", {0x80});
  std::memcpy(small.memory.Load(kept, 4), "keep", 4);
  small.Returned("malloc", {0x10});
  EXPECT_EQ(small.Returned("realloc", {kept, 0xC0}), 0u);
  EXPECT_EQ(small.Bytes(kept, 4), "keep");
  EXPECT_EQ(small.Returned("realloc", {kept, 0x40}), kept);
}

TEST(CRuntimeHeap, ReallocOfNullAllocatesAndToZeroFrees) {
  CRuntimeGuest guest;
  const std::uint32_t block = guest.Returned("realloc", {0, 16});
  EXPECT_EQ(block, HEAP);
  EXPECT_EQ(guest.Returned("realloc", {block, 0}), 0u);
  EXPECT_NE(guest.Faulted("free", {block}).find("already freed"), std::string::npos);
}

TEST(CRuntimeHeap, FreeingWhatIsNoLiveBlockIsAFaultNamingTheAddress) {
  CRuntimeGuest guest;
  const std::uint32_t block = guest.Returned("malloc", {32});
  const std::uint32_t freed = guest.Returned("malloc", {8});
  guest.Returned("free", {freed});
  const crt_test::FaultCase cases[] = {
      {"free", {freed}, "free was passed 0x00100020, a block the heap had already freed"},
      {"realloc", {freed, 64}, "realloc was passed 0x00100020, a block the heap had already freed"},
      {"free", {block + 8}, "free was passed 0x00100008, which is no block the heap gave"},
      {"free", {crt_test::DATA}, "free was passed 0x00010000, which is no block the heap gave"},
      {"realloc",
       {block + 4, 64},
       "realloc was passed 0x00100004, which is no block the heap gave"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
  }
  // None of them changed the heap: the live block frees once.
  guest.Returned("free", {block});
  // A freed address given out again frees again.
  EXPECT_EQ(guest.Returned("malloc", {8}), block);
  guest.Returned("free", {block});
}

TEST(CRuntimeHeap, FiguresCountBlocksAndThePeakOfBytesInUse) {
  CRuntimeGuest guest;
  const std::uint32_t a = guest.Returned("malloc", {100});
  const std::uint32_t b = guest.Returned("malloc", {50});
  guest.Returned("free", {a});
  EXPECT_EQ(guest.Returned("realloc", {b, 30}), b) << "in place: no new block";
  guest.Returned("malloc", {200});  // too big for a's place: right after b, hemming it in
  EXPECT_NE(guest.Returned("realloc", {b, 1000}), b) << "moved: a new block";
  const HeapFigures figures = guest.runtime->heapFigures();
  EXPECT_EQ(figures.allocations, 4u);
  EXPECT_EQ(figures.peakBytesInUse, 1230u) << "while a move copies, both blocks are in use";
  EXPECT_EQ(figures.bytesInUse, 1200u);
  EXPECT_EQ(figures.liveBlocks, 2u);

  CRuntimeGuest other;
  const std::uint32_t x = other.Returned("malloc", {700});
  other.Returned("malloc", {300});
  other.Returned("free", {x});
  other.Returned("malloc", {10});
  EXPECT_EQ(other.runtime->heapFigures().peakBytesInUse, 1000u);
  EXPECT_EQ(other.runtime->heapFigures().bytesInUse, 310u);
}

}  // namespace
}  // namespace fw::emulator

// The guest's address space: host access only within mapped regions and their access.
#include "emulator/guest_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fw::emulator {
namespace {

TEST(GuestMemory, HostAccessStaysWithinMappedRegionsAndTheirAccess) {
  GuestMemory memory;
  ASSERT_TRUE(memory.Map("image", 0x10000, 3 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
  ASSERT_TRUE(memory.Protect(".rsrc", 0x11000, PAGE_SIZE, ACCESS_READ));
  ASSERT_TRUE(memory.Map("stack", 0x40000, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
  EXPECT_FALSE(memory.Map("overlap", 0x12000, PAGE_SIZE, ACCESS_READ));
  EXPECT_FALSE(memory.Map("unaligned", 0x50001, PAGE_SIZE, ACCESS_READ));
  EXPECT_FALSE(memory.Map("wraps", 0xFFFFF000u, 2 * PAGE_SIZE, ACCESS_READ));

  // One block split in three: a read may run across the parts, a write not into the read-only one.
  EXPECT_NE(memory.Bytes(0x10FFC, 8, ACCESS_READ), nullptr);
  EXPECT_EQ(memory.Bytes(0x10FFC, 8, ACCESS_WRITE), nullptr);
  EXPECT_NE(memory.Bytes(0x12000, PAGE_SIZE, ACCESS_WRITE), nullptr);
  // Past the end, into a gap, or across two blocks that merely lie side by side.
  EXPECT_EQ(memory.Bytes(0x12FFF, 2, ACCESS_READ), nullptr);
  EXPECT_EQ(memory.Bytes(0x20000, 1, ACCESS_READ), nullptr);
  EXPECT_EQ(memory.Bytes(0xFFFFFFFFu, 2, ACCESS_READ), nullptr);
  EXPECT_FALSE(memory.WriteU32(0x11000, 1));
  EXPECT_TRUE(memory.WriteU32(0x12000, 0x11223344));
  EXPECT_EQ(memory.ReadU32(0x12000), 0x11223344u);
  EXPECT_EQ(memory.RegionOf(0x11800)->name, ".rsrc");
  EXPECT_EQ(memory.RegionOf(0x13000), nullptr);
}

TEST(GuestMemory, StringsEndAtTheirTerminatorWithinTheBound) {
  GuestMemory memory;
  ASSERT_TRUE(memory.Map("data", 0x10000, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
  const char16_t wide[] = u"NOR1:";
  std::uint8_t* bytes = memory.Load(0x10000, sizeof wide);
  std::memcpy(bytes, wide, sizeof wide);
  EXPECT_EQ(memory.ReadWideString(0x10000, 5), u"NOR1:");
  EXPECT_EQ(memory.ReadWideString(0x10000, 4), std::nullopt);
  // A string running off the end of its region is no string.
  std::memset(memory.Load(0x10000, PAGE_SIZE), 'a', PAGE_SIZE);
  EXPECT_EQ(memory.ReadString(0x10F00, 100000), std::nullopt);
  memory.Load(0x10FFF, 1)[0] = 0;
  EXPECT_EQ(memory.ReadString(0x10FFC, 8), "aaa");
}

}  // namespace
}  // namespace fw::emulator

// The guest's address space: host access only within mapped regions and their access, by one rule
// set for every import.
#include "emulator/guest_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "emulator/guest_call.h"

namespace fw::emulator {
namespace {

std::u16string TextOf(const Expected<std::u16string>& text) { return text ? *text : u"(a fault)"; }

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
  EXPECT_EQ(TextOf(GuestWideString(memory, 0x10000, "a name", 6)), u"NOR1:");
  // A bound the text reaches first ends it there.
  EXPECT_EQ(TextOf(GuestWideString(memory, 0x10000, "a name", 4)), u"NOR1");
  // A string running off the end of its region is no string.
  std::memset(memory.Load(0x10000, PAGE_SIZE), 'a', PAGE_SIZE);
  EXPECT_EQ(GuestString(memory, 0x10F00, "a string").error(),
            "a string at 0x00010F00 that runs out of readable memory at 0x00011000");
  memory.Load(0x10FFF, 1)[0] = 0;
  const auto text = GuestString(memory, 0x10FFC, "a string", 8);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(text->begin(), text->end()), "aaa");
}

// One address space for the rule table: a block split into a writable and a read-only part, a
// second block right after it (side by side, not one block), a gap, and the top page.
class GuestRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(memory.Map("image", 0x10000, 2 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
    ASSERT_TRUE(memory.Protect(".rdata", 0x11000, PAGE_SIZE, ACCESS_READ));
    ASSERT_TRUE(memory.Map("stack", 0x12000, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
    ASSERT_TRUE(memory.Map("top", 0xFFFFF000u, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
  }
  GuestMemory memory;
};

TEST_F(GuestRulesTest, ARangeIsWhollyMappedWithTheAccessItNeeds) {
  constexpr std::uint8_t R = ACCESS_READ;
  constexpr std::uint8_t W = ACCESS_WRITE;
  const struct {
    const char* what;
    std::uint32_t address;
    std::uint32_t size;
    std::uint8_t need;
    const char* fault;  // null when the range is handed out
  } cases[] = {
      {"read across two regions of one block", 0x10FFC, 8, R, nullptr},
      {"write into the read-only part", 0x10FFC, 8, W,
       "a buffer of 8 bytes at 0x00010FFC, where it cannot write them"},
      {"read and write wants both", 0x11000, 4, R | W,
       "a buffer of 4 bytes at 0x00011000, where it cannot write them"},
      {"read across two blocks side by side", 0x11FFC, 8, R,
       "a buffer of 8 bytes at 0x00011FFC, where it cannot read them"},
      {"read into the gap", 0x12FFC, 8, R,
       "a buffer of 8 bytes at 0x00012FFC, where it cannot read them"},
      {"a range inside the gap", 0x20000, 1, R,
       "a buffer of 1 bytes at 0x00020000, where it cannot read them"},
      {"the last word of the address space", 0xFFFFFFFCu, 4, R | W, nullptr},
      {"a range wrapping past the top", 0xFFFFFFFCu, 8, R,
       "a buffer of 8 bytes at 0xFFFFFFFC, where it cannot read them"},
      {"NULL is an address like any other", 0, 4, R,
       "a buffer of 4 bytes at 0x00000000, where it cannot read them"},
      {"nothing is touched for no bytes", 0x20000, 0, W, nullptr},
  };
  for (const auto& c : cases) {
    const Expected<std::uint8_t*> bytes = GuestRange(memory, c.address, c.size, c.need, "a buffer");
    if (c.fault == nullptr) {
      EXPECT_TRUE(bytes) << c.what;
      if (bytes && c.size != 0) {
        EXPECT_EQ(*bytes, memory.Load(c.address, c.size)) << c.what;
      }
    } else {
      EXPECT_EQ(bytes ? std::string("handed out") : bytes.error(), c.fault) << c.what;
    }
  }
}

TEST_F(GuestRulesTest, StringsAreBoundedByTheMemoryTheyLieIn) {
  // The top page full of 'a': no terminator before the address space ends.
  std::memset(memory.Load(0xFFFFF000u, PAGE_SIZE), 'a', PAGE_SIZE);
  // The writable part of the image ends in "ab" and runs on into the read-only part's NUL.
  std::memset(memory.Load(0x10000, 2 * PAGE_SIZE), 0, std::size_t{2} * PAGE_SIZE);
  std::memcpy(memory.Load(0x10FFC, 4), u"ab", 4);
  std::memset(memory.Load(0x12000, PAGE_SIZE), 'b', PAGE_SIZE);

  EXPECT_EQ(TextOf(GuestWideString(memory, 0x10FFC, "a name")), u"ab");
  EXPECT_EQ(GuestWideString(memory, 0x10FFD, "a name").error(),
            "a name at 0x00010FFD, which is not 2-byte aligned (the device raises a misalignment "
            "there)");
  EXPECT_EQ(GuestString(memory, 0xFFFFFFF0u, "a string").error(),
            "a string at 0xFFFFFFF0 that runs out of readable memory at 0x00000000");
  EXPECT_EQ(GuestWideString(memory, 0x12FF0, "a name").error(),
            "a name at 0x00012FF0 that runs out of readable memory at 0x00013000");
  EXPECT_EQ(GuestString(memory, 0x20000, "a string").error(),
            "a string at 0x00020000, where it cannot read");
}

TEST_F(GuestRulesTest, ACallKeepsItsFirstBadArgumentAndNullOnlyWhereItSaysSo) {
  const std::uint32_t registers[4] = {0x20000, 0x11000, 0, 0x10000};
  GuestCall call("Example", memory, registers, 0x12FF8);
  ASSERT_TRUE(memory.WriteU32(0x12FF8, 7));  // argument 5; argument 7 lies past the stack

  GuestArgs none(call);
  EXPECT_EQ(none.Wide(none.Arg(2), "an optional name", Null::None), u"");
  EXPECT_EQ(none.Out(none.Arg(2), 8, "an optional buffer", Null::None), nullptr);
  none.Put(none.Arg(2), 1, "an optional count's place", Null::None);
  EXPECT_EQ(none.Arg(4), 7u);
  EXPECT_TRUE(none.ok());

  GuestArgs refused(call);
  EXPECT_EQ(refused.Word(refused.Arg(2), "the count's place", Null::Refused), 0u);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.Fault().what,
            "Example was passed the count's place at 0x00000000, where it cannot write a word");

  GuestArgs first(call);
  first.Out(first.Arg(1), 4, "a record", Null::Refused);
  first.Wide(first.Arg(0), "a name");
  first.Arg(6);
  EXPECT_EQ(first.Fault().what,
            "Example was passed a record of 4 bytes at 0x00011000, where it cannot write them");

  GuestArgs stack(call);
  stack.Arg(6);
  EXPECT_EQ(stack.Fault().what,
            "Example was passed an argument on a stack it cannot read (argument 7)");
}

}  // namespace
}  // namespace fw::emulator

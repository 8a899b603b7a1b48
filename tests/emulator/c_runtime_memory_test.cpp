// The memory and string calls: C's answers, every range checked for the access the call makes,
// and strings bounded by the memory they lie in.
#include <gtest/gtest.h>

#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::DATA;
using crt_test::READ_ONLY;
using crt_test::UNMAPPED;

std::int32_t Signed(std::uint32_t value) { return static_cast<std::int32_t>(value); }

TEST(CRuntimeMemory, CopiesSetsAndSearchesAsC) {
  CRuntimeGuest guest;
  const std::uint32_t text = guest.Place("0123456789");
  // memcpy of overlapping ranges is undefined on the device: a fault of its own, either way, and
  // nothing copied; memmove moves them, both ways.
  for (const std::uint32_t to : {text + 2, text, text + 5}) {
    const CallOutcome outcome = guest.Call("memcpy", {to, text + 2, 4});
    EXPECT_EQ(outcome.kind, CallOutcome::Kind::Fault) << to - text;
    EXPECT_EQ(outcome.reason, "overlapping-copy");
  }
  EXPECT_EQ(guest.Bytes(text, 10), "0123456789");
  EXPECT_EQ(guest.Returned("memmove", {text + 2, text, 6}), text + 2);
  EXPECT_EQ(guest.Bytes(text, 10), "0101234589");
  EXPECT_EQ(guest.Returned("memmove", {text, text + 2, 6}), text);
  EXPECT_EQ(guest.Bytes(text, 10), "0123454589");
  EXPECT_EQ(guest.Returned("memcpy", {text + 2, text + 4, 2}), text + 2) << "touching ranges";
  EXPECT_EQ(guest.Bytes(text, 10), "0145454589");
  EXPECT_EQ(guest.Returned("memset", {text + 1, 0x17A, 3}), text + 1) << "the value as a byte";
  EXPECT_EQ(guest.Bytes(text, 5), "0zzz4");

  EXPECT_EQ(guest.Returned("memchr", {text, '4', 10}), text + 4);
  EXPECT_EQ(guest.Returned("memchr", {text, '4', 4}), 0u);
  EXPECT_EQ(guest.Returned("memchr", {text, 0x100 + '9', 10}), text + 9);

  const std::uint32_t abc = guest.Place("abc");
  const std::uint32_t abd = guest.Place("abd\xF0");
  const std::uint32_t ab = guest.Place("ab");
  EXPECT_EQ(guest.Returned("memcmp", {abc, abd, 2}), 0u);
  EXPECT_LT(Signed(guest.Returned("memcmp", {abc, abd, 3})), 0);
  EXPECT_GT(Signed(guest.Returned("strcmp", {abd, abc})), 0);
  EXPECT_EQ(guest.Returned("strcmp", {abc, abc}), 0u);
  EXPECT_GT(Signed(guest.Returned("strcmp", {abc, ab})), 0) << "a longer string is greater";
  EXPECT_EQ(guest.Returned("strncmp", {abc, abd, 2}), 0u);
  EXPECT_LT(Signed(guest.Returned("strncmp", {abc, abd, 9})), 0);
  // Bytes compare unsigned: 0xF0 is above 'c'.
  EXPECT_GT(Signed(guest.Returned("memcmp", {abd + 3, abc + 2, 1})), 0);

  EXPECT_EQ(guest.Returned("strlen", {abd}), 4u);
  const std::uint32_t copy = guest.PlaceBytes("xxxxxx");
  EXPECT_EQ(guest.Returned("strcpy", {copy, abc}), copy);
  EXPECT_EQ(guest.Bytes(copy, 5), std::string("abc\0x", 5));
  EXPECT_EQ(guest.Returned("wcslen", {guest.PlaceWide(u"NOR1:")}), 5u);
}

TEST(CRuntimeMemory, ARangeTheCallCannotTouchIsAFaultNamingIt) {
  CRuntimeGuest guest;
  const std::uint32_t text = guest.Place("text");
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  std::memset(guest.memory.Load(endOfData - 4, 4), 'a', 4);
  const crt_test::FaultCase cases[] = {
      {"memcpy",
       {READ_ONLY, text, 4},
       "memcpy was passed a destination of 4 bytes at 0x00020000, where it cannot write them"},
      {"memcpy",
       {text, UNMAPPED, 4},
       "memcpy was passed a source of 4 bytes at 0x00050000, where it cannot read them"},
      {"memcpy",
       {text, endOfData - 2, 4},
       "memcpy was passed a source of 4 bytes at 0x00013FFE, where it cannot read them"},
      {"memmove",
       {READ_ONLY, text, 1},
       "memmove was passed a destination of 1 bytes at 0x00020000, where it cannot write them"},
      {"memset",
       {READ_ONLY, 0, 4},
       "memset was passed a destination of 4 bytes at 0x00020000, where it cannot write them"},
      {"memchr",
       {endOfData - 4, 'b', 8},
       "memchr was passed a range of 8 bytes at 0x00013FFC that runs out of readable memory at "
       "0x00014000"},
      {"memcmp",
       {endOfData - 4, endOfData - 4, 8},
       "memcmp was passed a range at 0x00013FFC that runs out of readable memory at 0x00014000"},
      {"memcmp",
       {text, UNMAPPED, 1},
       "memcmp was passed a range at 0x00050000, where it cannot read"},
      {"strlen",
       {endOfData - 4},
       "strlen was passed a string at 0x00013FFC that runs out of readable memory at 0x00014000"},
      {"strlen", {0}, "strlen was passed a string at 0x00000000, where it cannot read"},
      {"strcmp",
       {endOfData - 4, endOfData - 4},
       "strcmp was passed a string at 0x00013FFC that runs out of readable memory at 0x00014000"},
      {"strncmp",
       {text, UNMAPPED, 2},
       "strncmp was passed a string at 0x00050000, where it cannot read"},
      {"strcpy",
       {READ_ONLY, text},
       "strcpy was passed a destination of 5 bytes at 0x00020000, where it cannot write them"},
      {"strcpy",
       {text, UNMAPPED},
       "strcpy was passed a source string at 0x00050000, where it cannot read"},
      {"wcslen",
       {text + 1},
       "wcslen was passed a wide string at 0x00010001, which is not 2-byte aligned (the device "
       "raises a misalignment there)"},
      {"wcslen",
       {endOfData - 4},
       "wcslen was passed a wide string at 0x00013FFC that runs out of readable memory at "
       "0x00014000"},
      {"mbstowcs",
       {READ_ONLY, text, 8},
       "mbstowcs was passed a destination of 10 bytes at 0x00020000, where it cannot write them"},
      {"mbstowcs",
       {text + 1, text, 8},
       "mbstowcs was passed a destination at 0x00010001, which is not 2-byte aligned (the device "
       "raises a misalignment there)"},
      {"mbstowcs",
       {0, UNMAPPED, 8},
       "mbstowcs was passed a source string at 0x00050000, where it cannot read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
  }
  EXPECT_EQ(guest.Bytes(text, 5), std::string("text\0", 5)) << "no fault wrote anything";
}

TEST(CRuntimeMemory, ScansStopShortOfMemoryTheyNeedNotRead) {
  CRuntimeGuest guest;
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  std::memcpy(guest.memory.Load(endOfData - 4, 4), "ab\0c", 4);
  // A match, a difference or a terminator before the end of the region ends the scan there.
  EXPECT_EQ(guest.Returned("memchr", {endOfData - 4, 'b', 100}), endOfData - 3);
  EXPECT_NE(guest.Returned("memcmp", {endOfData - 4, READ_ONLY, 100}), 0u);
  EXPECT_EQ(guest.Returned("strlen", {endOfData - 4}), 2u);
  EXPECT_EQ(guest.Returned("strcmp", {endOfData - 4, guest.Place("ab")}), 0u);
  EXPECT_EQ(guest.Returned("strncmp", {endOfData - 1, UNMAPPED, 0}), 0u);
  // A count of zero touches nothing, wherever it points.
  EXPECT_EQ(guest.Returned("memcpy", {UNMAPPED, UNMAPPED, 0}), UNMAPPED);
  EXPECT_EQ(guest.Returned("memset", {READ_ONLY, 0, 0}), READ_ONLY);
  EXPECT_EQ(guest.Returned("memchr", {UNMAPPED, 0, 0}), 0u);

  // A string runs on across regions split from one block, while each allows reading.
  GuestMemory& memory = guest.memory;
  ASSERT_TRUE(memory.Map("image", 0x60000, 2 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
  ASSERT_TRUE(memory.Protect(".rdata", 0x61000, PAGE_SIZE, ACCESS_READ));
  std::memset(memory.Load(0x60FF0, 0x20), 'x', 0x20);
  memory.Load(0x61010, 1)[0] = 0;
  EXPECT_EQ(guest.Returned("strlen", {0x60FF0}), 0x20u);
  ASSERT_TRUE(memory.Protect(".guard", 0x61000, PAGE_SIZE, 0));
  EXPECT_EQ(
      guest.Faulted("strlen", {0x60FF0}),
      "strlen was passed a string at 0x00060FF0 that runs out of readable memory at 0x00061000");
}

// The other string calls of CE 6's C runtime: appends and copies of 8-bit and wide text, wide
// comparisons, and the searches for a unit from the front or the back.
TEST(CRuntimeMemory, TheStringCallsAnswerAsC) {
  CRuntimeGuest guest;
  const std::uint32_t narrow = guest.PlaceBytes(std::string("ab\0.......", 10));
  EXPECT_EQ(guest.Returned("strcat", {narrow, guest.Place("cd")}), narrow);
  EXPECT_EQ(guest.Bytes(narrow, 6), std::string("abcd\0.", 6));
  EXPECT_EQ(guest.Returned("strchr", {narrow, 'c'}), narrow + 2);
  EXPECT_EQ(guest.Returned("strchr", {narrow, 0}), narrow + 4) << "the terminator";
  EXPECT_EQ(guest.Returned("strchr", {narrow, 'z'}), 0u);
  guest.Returned("strcat", {narrow, guest.Place("b")});
  EXPECT_EQ(guest.Returned("strrchr", {narrow, 'b'}), narrow + 4);

  const std::uint32_t wide = guest.PlaceWide(std::u16string(12, u'#'));
  EXPECT_EQ(guest.Returned("wcscpy", {wide, guest.PlaceWide(u"x\u00E9")}), wide);
  EXPECT_EQ(guest.Returned("wcscat", {wide, guest.PlaceWide(u"yx")}), wide);
  EXPECT_EQ(guest.Wide(wide, 6), std::u16string(u"x\u00E9yx\0#", 6));
  EXPECT_EQ(guest.Returned("wcschr", {wide, u'x'}), wide);
  EXPECT_EQ(guest.Returned("wcsrchr", {wide, u'x'}), wide + 6);
  EXPECT_EQ(guest.Returned("wcschr", {wide, 0x10000 + u'y'}), wide + 4) << "the value as a unit";

  const struct {
    std::u16string a, b;
    std::uint32_t limit;  // 0: wcscmp
    int sign;
  } compared[] = {
      {u"abc", u"abc", 0, 0},  {u"abc", u"abd", 0, -1}, {u"abd", u"abc", 0, 1},
      {u"ab", u"abc", 0, -1},  {u"abc", u"ab", 0, 1},   {u"abc", u"abd", 2, 0},
      {u"\u00E9", u"e", 0, 1}, {u"", u"", 0, 0},
  };
  for (const auto& c : compared) {
    const std::uint32_t a = guest.PlaceWide(c.a);
    const std::uint32_t b = guest.PlaceWide(c.b);
    const std::int32_t order = Signed(c.limit == 0 ? guest.Returned("wcscmp", {a, b})
                                                   : guest.Returned("wcsncmp", {a, b, c.limit}));
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a.size() << " " << c.b.size();
  }
  // The destination must hold what is written, and a wide one be aligned.
  EXPECT_NE(guest.Faulted("wcscpy", {READ_ONLY, guest.PlaceWide(u"x")}), "");
  EXPECT_NE(guest.Faulted("wcscat", {wide + 1, guest.PlaceWide(u"x")}), "");
  EXPECT_NE(guest.Faulted("strcat", {narrow, UNMAPPED}), "");
}

TEST(CRuntimeMemory, MbstowcsWidensByTheAnsiCodePage) {
  CRuntimeGuest guest;
  // ASCII as it stands, 0xE9 Latin-1's e-acute, 0x80 the euro sign, 0x81 (undefined) its own
  // number.
  const std::uint32_t text = guest.Place("A\xE9\x80\x81");
  const std::uint32_t wide = guest.PlaceBytes(std::string(12, '\x55'));
  EXPECT_EQ(guest.Returned("mbstowcs", {0, text, 0}), 4u) << "a null destination asks the count";
  EXPECT_EQ(guest.Returned("mbstowcs", {wide, text, 6}), 4u);
  EXPECT_EQ(guest.Wide(wide, 6), std::u16string(u"A\u00E9\u20AC\u0081\0\x5555", 6));
  // Room for the characters only: no terminator.
  const std::uint32_t exact = guest.PlaceBytes(std::string(10, '\x55'));
  EXPECT_EQ(guest.Returned("mbstowcs", {exact, text, 2}), 2u);
  EXPECT_EQ(guest.Wide(exact, 3), u"A\u00E9\x5555");
  // Only the bytes it converts need be readable.
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  std::memcpy(guest.memory.Load(endOfData - 2, 2), "ok", 2);
  EXPECT_EQ(guest.Returned("mbstowcs", {exact, endOfData - 2, 2}), 2u);
}

}  // namespace
}  // namespace fw::emulator

// sprintf and wsprintfW: a table of formats for each, the conversions the runner does not answer,
// wsprintfW's limit of 1024 characters, and output only where the destination allows it.
#include <gtest/gtest.h>

#include <variant>

#include "platform/host/text.h"
#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::DATA;
using crt_test::READ_ONLY;
using crt_test::UNMAPPED;

// A value the format reads: a word as it stands, or a string placed in the guest for it.
using Value = std::variant<std::uint32_t, std::string, std::u16string>;

constexpr std::size_t OUTPUT_UNITS = 256;

std::vector<std::uint32_t> Arguments(CRuntimeGuest& guest, std::uint32_t out, std::uint32_t format,
                                     const std::vector<Value>& values) {
  std::vector<std::uint32_t> args = {out, format};
  for (const Value& value : values) {
    if (const auto* word = std::get_if<std::uint32_t>(&value)) {
      args.push_back(*word);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      args.push_back(guest.Place(*text));
    } else {
      args.push_back(guest.PlaceWide(std::get<std::u16string>(value)));
    }
  }
  return args;
}

std::uint32_t Word(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// A format, the values it reads, and its output, in the text of the call's width.
template <typename Text>
struct FormatCase {
  Text format;
  std::vector<Value> values;
  Text expected;
};

TEST(CRuntimeFormat, SprintfAnswersTheConversionsFlagsWidthsAndPrecisions) {
  const FormatCase<std::string> cases[] = {
      {"%d|%i|%u", {Word(-5), 42u, 0xFFFFFFFFu}, "-5|42|4294967295"},
      {"%x %X %#x %#X %#x", {255u, 255u, 255u, 255u, 0u}, "ff FF 0xff 0XFF 0"},
      {"%08X|%#06x", {0xBEEFu, 0xFu}, "0000BEEF|0x000f"},
      {"[%5d][%-5d][%05d][%-05d]",
       {Word(-3), Word(-3), Word(-3), Word(-3)},
       "[   -3][-3   ][-0003][-3   ]"},
      {"[%+d][% d][%+d][%+u][% x]", {3u, 3u, Word(-3), 3u, 3u}, "[+3][ 3][-3][3][3]"},
      {"[%.3d][%.0d][%8.3d][%08.3d][%-+6.2d]",
       {7u, 0u, Word(-7), 7u, 5u},
       "[007][][    -007][     007][+05   ]"},
      {"[%*d][%*d][%.*s][%.*d]",
       {5u, 42u, Word(-4), 42u, 2u, std::string("abc"), Word(-1), 0u},
       "[   42][42  ][ab][0]"},
      {"%hd %hu %hx %ld %lx",
       {0x18000u, 0x12345u, 0xABCDEFu, Word(-1), 0xDEADBEEFu},
       "-32768 9029 cdef -1 deadbeef"},
      {"[%c][%3c][%-3c][%hc]", {'A' + 0x100u, Word('B'), Word('C'), Word('D')}, "[A][  B][C  ][D]"},
      {"a%cb", {0u}, std::string("a\0b", 3)},
      {"[%s][%6s][%-6s][%.2s][%05s]",
       {std::string("hi"), std::string("hi"), std::string("hi"), std::string("hello"),
        std::string("ab")},
       "[hi][    hi][hi    ][he][000ab]"},
      {"[%s][%.3s]", {0u, 0u}, "[(null)][(nu]"},
      // The other width through the ANSI code page: e-acute and the euro sign.
      {"%S|%ls|%hs|%C|%lc",
       {std::u16string(u"w\u00E9"), std::u16string(u"\u20AC"), std::string("n"), 0x20ACu, 0x41u},
       "w\xE9|\x80|n|\x80|A"},
      {"%p|%p", {0x1234u, 0xFFFFFFFFu}, "00001234|FFFFFFFF"},
      {"100%% caf\xE9", {}, "100% caf\xE9"},
      {"%d %d %d %d %d", {1u, 2u, 3u, 4u, 5u}, "1 2 3 4 5"},
  };
  for (const auto& c : cases) {
    CRuntimeGuest guest;
    const std::uint32_t out = guest.PlaceBytes(std::string(OUTPUT_UNITS, '#'));
    const std::uint32_t format = guest.Place(c.format);
    const auto count = guest.Returned("sprintf", Arguments(guest, out, format, c.values));
    EXPECT_EQ(guest.Bytes(out, count), c.expected) << c.format;
    EXPECT_EQ(guest.Bytes(out + count, 2), std::string("\0#", 2)) << c.format;
  }
}

TEST(CRuntimeFormat, WsprintfWAnswersByCeRulesForTheWideForm) {
  const FormatCase<std::u16string> cases[] = {
      // %s is wide here, %S 8-bit; h and l pick the width whatever the letter.
      {u"%s|%S|%hs|%ls|%hS|%lS",
       {std::u16string(u"wide"), std::string("narrow\xE9"), std::string("h"), std::u16string(u"l"),
        std::string("H"), std::u16string(u"L")},
       u"wide|narrow\u00E9|h|l|H|L"},
      // A character of value zero is left out.
      {u"%c|%C|%hc|%lc|%c|%3c",
       {0x1263Au, 0x80u, Word('h'), 0x263Au, 0u, Word('w')},
       u"\u263A|\u20AC|h|\u263A||  w"},
      // A precision below one is one: %.0d of 0 is "0"; '0' pads whatever the precision.
      {u"[%.0d][%.3d][%5d][%-5d][%05d][%5.3d][%05.3d]",
       {0u, 7u, Word(-3), Word(-3), Word(-3), 7u, 7u},
       u"[0][007][   -3][-3   ][-0003][  007][00007]"},
      {u"%#x %X %u %i %p",
       {255u, 0xABu, 0xFFFFFFFFu, Word(-1), 0xC0DEu},
       u"0xff AB 4294967295 -1 0000C0DE"},
      {u"%hd %lu %lx %ld", {0xFFFFu, 7u, 0xFu, Word(-9)}, u"-1 7 f -9"},
      {u"[%6s][%-6s][%.2s][%06S]",
       {std::u16string(u"ab"), std::u16string(u"ab"), std::u16string(u"abc"), std::string("ab")},
       u"[    ab][ab    ][ab][0000ab]"},
      {u"%s %d%%", {0u, 100u}, u"(null) 100%"},
  };
  for (const auto& c : cases) {
    CRuntimeGuest guest;
    const std::uint32_t out = guest.PlaceBytes(std::string(2 * OUTPUT_UNITS, '#'));
    const std::uint32_t format = guest.PlaceWide(c.format);
    const auto count = guest.Returned("wsprintfW", Arguments(guest, out, format, c.values));
    EXPECT_EQ(guest.Wide(out, count), c.expected);
    EXPECT_EQ(guest.Wide(out + 2 * count, 2), std::u16string(u"\0\u2323", 2));
  }
}

// A conversion the runner lacks stops the call as unsupported, not as the program's fault; a
// character the code page has no byte for is the program's.
TEST(CRuntimeFormat, WhatTheRunnerDoesNotAnswerStopsTheCallNamingIt) {
  const struct {
    std::string format;
    std::vector<Value> values;
    std::string expected;
  } narrow[] = {
      {"%f", {0u}, "sprintf was given %f, a conversion the runner does not answer"},
      {"x=%-8.2e", {0u}, "sprintf was given %-8.2e, a conversion the runner does not answer"},
      {"%n", {0u}, "sprintf was given %n, a conversion the runner does not answer"},
      {"%o", {0u}, "sprintf was given %o, a conversion the runner does not answer"},
      {"%lld", {0u, 0u}, "sprintf was given %ll, a conversion the runner does not answer"},
      {"%hhd", {0u}, "sprintf was given %hh, a conversion the runner does not answer"},
      {"%I64d", {0u, 0u}, "sprintf was given %I, a conversion the runner does not answer"},
      {"%zu", {0u}, "sprintf was given %z, a conversion the runner does not answer"},
      {"50%", {}, "sprintf was given %, a conversion the runner does not answer"},
      {"%ls",
       {std::u16string(u"\u4E2D")},
       "sprintf was given U+4E2D for %ls, a character the device's code page has no byte for"},
      {"%C",
       {0x263Au},
       "sprintf was given U+263A for %C, a character the device's code page has no byte for"},
  };
  for (const auto& c : narrow) {
    CRuntimeGuest guest;
    const std::uint32_t out = guest.PlaceBytes(std::string(OUTPUT_UNITS, '#'));
    const std::vector<std::uint32_t> args = Arguments(guest, out, guest.Place(c.format), c.values);
    EXPECT_EQ(c.expected.ends_with("does not answer") ? guest.Unsupported("sprintf", args)
                                                      : guest.Faulted("sprintf", args),
              c.expected);
  }
  // CE's wsprintfW has no sign flags and no '*'.
  const struct {
    std::u16string format;
    std::string expected;
  } wide[] = {
      {u"%+d", "wsprintfW was given %+, a conversion the runner does not answer"},
      {u"% d", "wsprintfW was given % , a conversion the runner does not answer"},
      {u"%*d", "wsprintfW was given %*, a conversion the runner does not answer"},
      {u"%.*s", "wsprintfW was given %.*, a conversion the runner does not answer"},
      {u"%f", "wsprintfW was given %f, a conversion the runner does not answer"},
      {u"%ws", "wsprintfW was given %w, a conversion the runner does not answer"},
      {u"%\u00E9", "wsprintfW was given %\\xE9, a conversion the runner does not answer"},
  };
  for (const auto& c : wide) {
    CRuntimeGuest guest;
    const std::uint32_t out = guest.PlaceBytes(std::string(2 * OUTPUT_UNITS, '#'));
    EXPECT_EQ(guest.Unsupported("wsprintfW", {out, guest.PlaceWide(c.format), 1, 2}), c.expected);
  }
}

TEST(CRuntimeFormat, WsprintfWStopsAt1024CharactersWithItsTerminator) {
  CRuntimeGuest guest;
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  // The buffer's 1024 units end where the region does: nothing after them is touched.
  const std::uint32_t out = endOfData - 2 * 1024;
  const std::uint32_t format = guest.PlaceWide(u"%s%s");
  const std::uint32_t text = guest.PlaceWide(std::u16string(1000, u'x'));
  EXPECT_EQ(guest.Returned("wsprintfW", {out, format, text, text}), 1023u);
  EXPECT_EQ(guest.Wide(out, 1024), std::u16string(1023, u'x') + u'\0');
  // Within the limit, the whole output.
  EXPECT_EQ(guest.Returned("wsprintfW", {out, format, text, guest.PlaceWide(u"yz")}), 1002u);
  EXPECT_EQ(guest.Wide(out + 2 * 1000, 3), std::u16string(u"yz\0", 3));
}

// A width or precision of 2^31 - 1 is written as far as the output goes and no further: cut at
// wsprintfW's limit, or a fault where sprintf's destination ends. Kept whole, such a field was
// gigabytes of host memory.
TEST(CRuntimeFormat, AHugeWidthOrPrecisionCostsOnlyWhatTheDestinationTakes) {
  CRuntimeGuest guest;
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  const std::uint32_t out = endOfData - 2 * 1024;
  const struct {
    std::u16string format;
    std::u16string expected;
  } wide[] = {
      {u"%2147483647d", std::u16string(1023, u' ')},
      {u"%-2147483647d", u"5" + std::u16string(1022, u' ')},
      {u"%.2147483647d", std::u16string(1023, u'0')},
      {u"%02147483647x", std::u16string(1023, u'0')},
      {u"%2147483647s", std::u16string(1023, u' ')},
      {u"%-2147483647c", u"5" + std::u16string(1022, u' ')},
  };
  for (const auto& c : wide) {
    SCOPED_TRACE(Utf16ToUtf8(c.format));
    const std::uint32_t value = c.format.back() == u's' ? guest.PlaceWide(u"5") : u'5';
    const std::uint32_t argument = c.format.back() == u'd' ? 5 : value;
    EXPECT_EQ(guest.Returned("wsprintfW", {out, guest.PlaceWide(c.format), argument}), 1023u);
    EXPECT_EQ(guest.Wide(out, 1024), c.expected + u'\0');
  }
  const std::uint32_t last = endOfData - 16;
  EXPECT_EQ(guest.Faulted("sprintf", {last, guest.Place("%.2147483647d"), 5}),
            "sprintf was passed a destination at 0x00013FF0 where it cannot write the output's "
            "byte 17, at 0x00014000");
  EXPECT_EQ(guest.Bytes(last, 16), std::string(16, '0'));
}

TEST(CRuntimeFormat, OutputAndArgumentsOnlyWhereTheCallMayGo) {
  CRuntimeGuest guest;
  const std::uint32_t endOfData = DATA + 4 * PAGE_SIZE;
  const std::uint32_t out = guest.PlaceBytes(std::string(OUTPUT_UNITS, '#'));
  const std::uint32_t text = guest.Place("%s");
  const std::uint32_t numbers = guest.Place("%d %d %d");
  const std::uint32_t wide = guest.PlaceWide(u"%s");
  const crt_test::FaultCase cases[] = {
      {"sprintf",
       {READ_ONLY, guest.Place("")},
       "sprintf was passed a destination at 0x00020000 where it cannot write the output's byte 1, "
       "at 0x00020000"},
      {"sprintf",
       {endOfData - 4, text, guest.Place("toolong")},
       "sprintf was passed a destination at 0x00013FFC where it cannot write the output's byte 5, "
       "at 0x00014000"},
      {"sprintf",
       {out, UNMAPPED},
       "sprintf was passed a format string at 0x00050000, where it cannot read"},
      {"sprintf",
       {out, text, UNMAPPED},
       "sprintf was passed a string for %s at 0x00050000, where it cannot read"},
      {"sprintf",
       {out, numbers, 1, 2},
       "sprintf was passed an argument on a stack it cannot read (argument 5)"},
      {"wsprintfW",
       {out + 1, wide, wide},
       "wsprintfW was passed a destination at 0x00010001, which is not 2-byte aligned (the device "
       "raises a misalignment there)"},
      {"wsprintfW",
       {out, wide + 1},
       "wsprintfW was passed a format string at 0x00010121, which is not 2-byte aligned (the "
       "device raises a misalignment there)"},
      {"wsprintfW",
       {out, wide, UNMAPPED},
       "wsprintfW was passed a string for %s at 0x00050000, where it cannot read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
  }
}

}  // namespace
}  // namespace fw::emulator

// The standard streams: output to the console as the bytes stand, input until it ends, and any
// FILE pointer but the three standard ones a fault.
#include <gtest/gtest.h>

#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::FILES;
using crt_test::RecordingConsole;
using crt_test::UNMAPPED;

constexpr std::uint32_t GUEST_EOF = 0xFFFFFFFFu;

TEST(CRuntimeStdio, OutputReachesTheConsoleAsTheBytesStand) {
  CRuntimeGuest guest;
  const std::uint32_t in = guest.Returned("_getstdfilex", {0});
  const std::uint32_t out = guest.Returned("_getstdfilex", {1});
  const std::uint32_t err = guest.Returned("_getstdfilex", {2});
  EXPECT_EQ(in, FILES);
  EXPECT_EQ(out, FILES + FILE_RECORD_SIZE);
  EXPECT_EQ(err, FILES + 2 * FILE_RECORD_SIZE);

  const std::string utf8 = "\xC3\xA9t\xC3\xA9\n";  // "été", as the program writes it
  const std::uint32_t text = guest.Place(utf8);
  EXPECT_EQ(guest.Returned("fwrite", {text, 2, 3, out}), 3u) << "the count of items";
  EXPECT_EQ(guest.Returned("fwrite", {text, 0, 3, out}), 0u);
  EXPECT_EQ(guest.Returned("fputs", {text, err}), 0u);
  EXPECT_EQ(guest.Returned("fputc", {0x1C3, out}), 0xC3u) << "the byte written";
  EXPECT_EQ(guest.Returned("fflush", {out}), 0u);
  EXPECT_EQ(guest.Returned("fflush", {0}), 0u) << "a null FILE flushes every stream";
  const std::vector<RecordingConsole::Written> expected = {{1, utf8}, {2, utf8}, {1, "\xC3"}};
  EXPECT_EQ(guest.console.writes, expected);

  // stdin takes no output; stdout and stderr give no input.
  EXPECT_EQ(guest.Returned("fwrite", {text, 1, 1, in}), 0u);
  EXPECT_EQ(guest.Returned("fputc", {'x', in}), GUEST_EOF);
  EXPECT_EQ(guest.Returned("fputs", {text, in}), GUEST_EOF);
  EXPECT_EQ(guest.Returned("fgetc", {out}), GUEST_EOF);
  EXPECT_EQ(guest.console.writes.size(), 3u);
}

TEST(CRuntimeStdio, InputIsTheConsolesBytesThenEndOfFile) {
  CRuntimeGuest guest;
  guest.console.input = "y\xFF";
  const std::uint32_t in = guest.Returned("_getstdfilex", {0});
  EXPECT_EQ(guest.Returned("fgetc", {in}), std::uint32_t{'y'});
  EXPECT_EQ(guest.Returned("fgetc", {in}), 0xFFu) << "a byte, not EOF";
  EXPECT_EQ(guest.Returned("fgetc", {in}), GUEST_EOF);
  EXPECT_EQ(guest.Returned("fgetc", {in}), GUEST_EOF) << "input stays ended";
}

TEST(CRuntimeStdio, AnyOtherFileOrStreamIsAFault) {
  CRuntimeGuest guest;
  const std::uint32_t text = guest.Place("x");
  const std::uint32_t out = FILES + FILE_RECORD_SIZE;
  const crt_test::FaultCase cases[] = {
      {"fwrite",
       {text, 1, 1, out + 4},
       "fwrite was passed a FILE at 0x00200024, which is none of stdin, stdout and stderr"},
      {"fputc",
       {'x', 0},
       "fputc was passed a FILE at 0x00000000, which is none of stdin, stdout and stderr"},
      {"fputs",
       {text, text},
       "fputs was passed a FILE at 0x00010000, which is none of stdin, stdout and stderr"},
      {"fgetc",
       {FILES + 3 * FILE_RECORD_SIZE},
       "fgetc was passed a FILE at 0x00200060, which is none of stdin, stdout and stderr"},
      {"fflush",
       {1},
       "fflush was passed a FILE at 0x00000001, which is none of stdin, stdout and stderr"},
      {"_getstdfilex",
       {3},
       "_getstdfilex was passed stream 3, which is none of stdin, stdout and stderr (0-2)"},
      {"fwrite",
       {UNMAPPED, 4, 2, out},
       "fwrite was passed a buffer of 8 bytes at 0x00050000, where it cannot read them"},
      {"fwrite", {text, 0x10000, 0x10000, out}, "fwrite was passed a buffer of 4294967296 bytes"},
      {"fputs", {UNMAPPED, out}, "fputs was passed a string at 0x00050000, where it cannot read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
  }
  EXPECT_TRUE(guest.console.writes.empty());
}

TEST(CRuntimeStdio, CloseAllClosesNoneOfTheStandardStreams) {
  CRuntimeGuest guest;
  EXPECT_EQ(guest.Returned("_fcloseall", {}), 0u);
  guest.Returned("_fpreset", {});
  // The standard streams stay open.
  EXPECT_EQ(guest.Returned("fputc", {'k', FILES + FILE_RECORD_SIZE}), std::uint32_t{'k'});
  EXPECT_EQ(guest.console.writes.size(), 1u);
}

}  // namespace
}  // namespace fw::emulator

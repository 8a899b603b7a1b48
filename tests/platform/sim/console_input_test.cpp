// The simulated console through the platform: wide and 8-bit text out as UTF-8, UTF-8 decoded in.
#include "platform/sim/console_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::sim {
namespace {
namespace fs = std::filesystem;
using test::TestDevice;
using test::TestDeviceOptions;

TEST(SimConsoleTest, OutputIsUtf8FromWideAndLatin1Text) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } wideCases[] = {
      {u"Reboot now? (Y/N)", "Reboot now? (Y/N)"},
      {u"\t\t\t\t 50%\r", "\t\t\t\t 50%\r"},
      {u"gr\u00f6\u00dfe \u20ac",
       "gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xef\xbf\xbdx"},
  };
  for (const auto& c : wideCases) {
    TestDevice d;
    d.platform().ConsolePrint(std::u16string_view(c.wide));
    EXPECT_EQ(d.output(), c.utf8);
  }
  TestDevice d;
  d.platform().ConsolePrint(std::string_view("caf\xe9 (Y/N)?"));
  EXPECT_EQ(d.output(), "caf\xc3\xa9 (Y/N)?");
}

// What count reads of a device's console give with input, and the reads its call record holds.
struct ConsoleReads {
  std::vector<std::int32_t> chars;
  std::vector<std::int64_t> recorded;
};
ConsoleReads ReadConsole(const std::string& input, std::size_t count) {
  TestDeviceOptions options;
  options.input = input;
  TestDevice d(options);
  ConsoleReads reads;
  for (std::size_t i = 0; i < count; ++i) reads.chars.push_back(d.platform().ConsoleReadChar());
  for (const SimCall& call : test::CallsOf(d, SimOp::ConsoleReadChar)) {
    reads.recorded.push_back(call.result);
  }
  return reads;
}

TEST(SimConsoleTest, InputIsDecodedFromUtf8IntoWideCharacters) {
  constexpr std::int32_t END = CONSOLE_END_OF_INPUT;
  const struct {
    std::string input;
    std::vector<std::int32_t> chars;  // what successive reads give
  } cases[] = {
      {"Yn\r\n", {'Y', 'n', '\r', '\n', END, END}},
      {"\xc3\xa9", {0xE9, END}},
      {"\xe2\x82\xac!", {0x20AC, '!', END}},
      {"\xf0\x9f\x98\x80y", {0xD83D, 0xDE00, 'y', END}},
      {"\xffY", {0xFFFD, 'Y', END}},
      {"\xc3Y", {0xFFFD, 'Y', END}},
      {"\xc0\x80", {0xFFFD, 0xFFFD, END}},              // an overlong form
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD, END}},  // a surrogate spelled in UTF-8
      {"\xe2\x82", {0xFFFD, 0xFFFD, END}},              // cut short by the end
      {"", {END, END}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadConsole(c.input, c.chars.size()).chars, c.chars)
        << "input of " << c.input.size() << " bytes";
  }
}

// The device program's console streams are the contract: a character past U+FFFF is one read of
// the console (its second half comes with the first), and once the input has ended the console
// is not read again. The call record holds the reads the console was asked for.
TEST(SimConsoleTest, TheConsoleIsReadOnceACharacterAndNotAfterTheInputEnded) {
  constexpr std::int32_t END = CONSOLE_END_OF_INPUT;
  const struct {
    std::string input;
    std::vector<std::int32_t> chars;     // what successive reads give
    std::vector<std::int64_t> recorded;  // the reads in the call record
  } cases[] = {
      {"\xf0\x9f\x98\x80y", {0xD83D, 0xDE00, 'y', END, END}, {0xD83D, 'y', END}},
      {"n", {'n', END, END, END}, {'n', END}},
      {"", {END, END}, {END}},
  };
  for (const auto& c : cases) {
    const ConsoleReads reads = ReadConsole(c.input, c.chars.size());
    EXPECT_EQ(reads.chars, c.chars) << "input of " << c.input.size() << " bytes";
    EXPECT_EQ(reads.recorded, c.recorded) << "input of " << c.input.size() << " bytes";
  }
}

}  // namespace
}  // namespace fw::sim

// The command line: only a first token of exactly "-s" makes the run silent.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host/text.h"

namespace fw {
namespace {

TEST(CommandLineTest, OnlyAFirstTokenOfExactlyDashSIsSilent) {
  const struct {
    std::u16string_view arguments;
    bool silent;
  } cases[] = {
      {u"", false},     {u"   ", false}, {u"-s", true},    {u"  -s", true}, {u"-S", false},
      {u"-s\t", false}, {u"-sx", false}, {u"x -s", false}, {u"-s x", true}, {u"-s  ", true},
      {u"\t-s", false}, {u"-", false},   {u"s", false},    {u"--s", false}, {u"-s -x -y", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSilentMode(c.arguments), c.silent) << '"' << Utf16ToUtf8(c.arguments) << '"';
  }
}

}  // namespace
}  // namespace fw

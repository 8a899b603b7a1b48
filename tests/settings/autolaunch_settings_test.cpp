// Automatic launch settings on the simulated device: the STARTUP values as the file's lines.
#include "settings/autolaunch_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/text.h"
#include "tests/support/test_device.h"

namespace fw {
namespace {

using test::TestDevice;
using test::TestDeviceOptions;
using test::WriteSizes;

constexpr char16_t FILE_PATH[] = u"\\NANDFlash\\autolaunch";

std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}
std::string Sz(std::string_view name, std::string_view value) {
  return "\"" + Escaped(name) + "\"=\"" + Escaped(value) + "\"\n";
}
std::string Startup(std::string_view values) {
  return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK\\STARTUP]\n" + std::string(values);
}
// A REG_TYPE_BINARY value of chars UTF-16 'z' characters and no terminator.
std::string Binary(std::string_view name, std::size_t chars) {
  std::string line = "\"" + std::string(name) + "\"=hex:";
  for (std::size_t i = 0; i < chars; ++i) line += i == 0 ? "7a,00" : ",7a,00";
  return line + "\n";
}

TEST(AutolaunchSettingsTest, EveryReadableValueBecomesOneLineOfTheFileWrittenInOneWrite) {
  const std::u16string name259(259, u'n');
  const std::u16string data129(129, u'd');
  const std::u16string name200(200, u'm');
  const struct {
    const char* name;
    std::string registry;
    std::vector<std::u16string> lines;  // the file
  } cases[] = {
      {"three values in the registry's order",
       Startup(Sz("B", "2") + Sz("A", "\\windows\\explorer.exe") + Sz("C", "x=y")),
       {u"B=2\n", u"A=\\windows\\explorer.exe\n", u"C=x=y\n"}},
      {"empty data", Startup(Sz("Empty", "")), {u"Empty=\n"}},
      {"a 32-bit number read as text",
       Startup("\"N\"=dword:00340031\n\"One\"=dword:00000031\n"),
       {u"N=14\n", u"One=1\n"}},
      {"a list gives its first string",
       Startup("\"L\"=hex(7):61,00,62,00,00,00,63,00,00,00,00,00\n"),
       {u"L=ab\n"}},
      {"values holding % are arguments, never formats",
       Startup(Sz("%s%d", "100%") + Sz("p", "%")),
       {u"%s%d=100%\n", u"p=%\n"}},
      {"129 characters of text fit",
       Startup(Sz("T", std::string(129, 'd'))),
       {u"T=" + data129 + u"\n"}},
      // 130 characters and the terminator are more than the 260 bytes offered.
      {"the list ends at the first value that cannot be read",
       Startup(Sz("First", "1") + Sz("Long", std::string(130, 'd')) + Sz("Later", "3")),
       {u"First=1\n"}},
      {"a name of 260 characters ends the list too",
       Startup(Sz("a", "1") + Sz(std::string(260, 'n'), "2") + Sz("b", "3")),
       {u"a=1\n"}},
      // 260 bytes without a zero fill the capacity; the buffer beyond it stays zero.
      {"260 bytes of binary data read as 130 characters",
       Startup(Binary("Bin", 130)),
       {u"Bin=" + std::u16string(130, u'z') + u"\n"}},
      {"a line longer than the line buffer is written whole",
       Startup(Sz(std::string(200, 'm'), std::string(129, 'd')) +
               Sz(std::string(259, 'n'), std::string(129, 'd')) + Sz("after", "ok")),
       {name200 + u"=" + data129 + u"\n", name259 + u"=" + data129 + u"\n", u"after=ok\n"}},
      {"a key without values gives an empty file", Startup(""), {}},
      {"the key missing gives an empty file",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK]\n" + Sz("Version", "V1.1"),
       {}},
  };
  for (const auto& c : cases) {
    TestDeviceOptions options;
    options.registryText = c.registry;
    TestDevice device(options);  // with a longer autolaunch file from an earlier update
    SaveAutolaunchSettings(device.platform());

    std::u16string text;
    for (const std::u16string& line : c.lines) text += line;
    ASSERT_TRUE(device.FileExists(FILE_PATH)) << c.name;
    EXPECT_EQ(device.ReadFile(FILE_PATH), Utf16Le(text)) << c.name;
    // The whole text in one write, an empty one included, to the new file beside it.
    EXPECT_EQ(WriteSizes(device),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(text.size() * 2)})
        << c.name;
    EXPECT_FALSE(device.FileExists(std::u16string(FILE_PATH) + u".new")) << c.name;
    EXPECT_EQ(device.output(), "") << c.name;
    EXPECT_EQ(device.platform().OpenHandleCount(), 0u) << c.name;
    EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u) << c.name;
  }
}

TEST(AutolaunchSettingsTest, BuffersAndCapacitiesAreFreshForEveryRead) {
  // A long value before a short one without a terminator: a data buffer left as it was would
  // leak into the second line, and the capacities must be offered afresh for every read.
  TestDeviceOptions options;
  options.registryText = Startup(Sz(std::string(100, 'L'), std::string(120, 'x')) + Binary("S", 2));
  TestDevice device(options);
  SaveAutolaunchSettings(device.platform());
  const std::u16string first = std::u16string(100, u'L') + u"=" + std::u16string(120, u'x') + u"\n";
  EXPECT_EQ(device.ReadFile(FILE_PATH), Utf16Le(first + u"S=zz\n"));

  const std::vector<sim::SimCall> reads = test::CallsOf(device, sim::SimOp::EnumerateRegistryValue);
  EXPECT_EQ(reads.size(), 3u);  // two values and the read that ends the list
  for (const sim::SimCall& read : reads) {
    EXPECT_TRUE(read.nameRoom.given && read.out.given);
    EXPECT_EQ(read.nameRoom.size, 260u) << "characters offered for the name";
    EXPECT_EQ(read.out.size, 260u) << "bytes offered for the data";
  }
}

TEST(AutolaunchSettingsTest, FileThatCannotBeCreatedStillClosesTheKey) {
  TestDeviceOptions options;
  options.registryText = Startup(Sz("A", "1"));
  TestDevice device(options);
  std::filesystem::remove_all(device.HostPath(u"\\NANDFlash"));
  SaveAutolaunchSettings(device.platform());
  EXPECT_FALSE(device.FileExists(FILE_PATH));
  EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u);
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u);
  EXPECT_EQ(test::CountCalls(device, sim::SimOp::WriteToFile), 0u);
}

}  // namespace
}  // namespace fw

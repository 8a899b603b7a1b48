// Network settings on the simulated device: the console report and the lan files byte for byte.
#include "settings/lan_settings.h"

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

constexpr const char* KEY1 = "Comm\\IXP4XXETHNPE1\\Parms\\TcpIp";
constexpr const char* KEY3 = "Comm\\PCI\\RTL81391\\Parms\\TcpIp";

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
std::string Dword(std::string_view name, const char* hex8) {
  return "\"" + Escaped(name) + "\"=dword:" + hex8 + "\n";
}
std::string Registry(std::string_view key, std::string_view values) {
  return "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(key) + "]\n" + std::string(values);
}

// Five static values of an interface, as an earlier static setup left them.
std::string StaticValues() {
  return Sz("IpAddress", "10.1.2.3") + Sz("Subnetmask", "255.255.0.0") +
         Sz("DefaultGateway", "10.1.0.1") + Sz("DNS", "10.1.0.2") + Sz("WINS", "10.1.0.3");
}

TestDeviceOptions WithRegistry(std::string text) {
  TestDeviceOptions options;
  options.registryText = std::move(text);
  return options;
}

using sim::SimOp;
using test::CallsOf;
using test::CountCalls;
using test::WriteSizes;

void ExpectEverythingClosed(TestDevice& device, const std::string& what) {
  EXPECT_EQ(device.platform().OpenHandleCount(), 0u) << what;
  EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u) << what;
}

const std::string LONG_129(129, 'a');
const std::string LONG_130(130, 'b');

struct SaveCase {
  const char* name;
  std::string registry;
  int interfaceNumber;
  std::vector<std::u16string> lines;  // the file
};

TEST(LanSettingsTest, SaveWritesTheWholeFileInOneWrite) {
  const std::u16string a129(129, u'a');
  const SaveCase cases[] = {
      {"DHCP on with static values still present",
       Registry(KEY1, Dword("EnableDHCP", "00000001") + StaticValues()),
       1,
       {u"Y\n", u"\n", u"\n", u"\n", u"\n", u"\n"}},
      {"DHCP 2 is off",
       Registry(KEY1, Dword("EnableDHCP", "00000002") + StaticValues()),
       1,
       {u"N\n", u"10.1.2.3\n", u"255.255.0.0\n", u"10.1.0.1\n", u"10.1.0.2\n", u"10.1.0.3\n"}},
      {"DHCP missing is off",
       Registry(KEY1, StaticValues()),
       1,
       {u"N\n", u"10.1.2.3\n", u"255.255.0.0\n", u"10.1.0.1\n", u"10.1.0.2\n", u"10.1.0.3\n"}},
      {"DHCP of 8 bytes does not fit the 4-byte read",
       Registry(KEY1, "\"EnableDHCP\"=hex(b):01,00,00,00,00,00,00,00\n" + Sz("WINS", "w")),
       1,
       {u"N\n", u"\n", u"\n", u"\n", u"\n", u"w\n"}},
      {"DHCP of 2 bytes reading 1 is on: the slot was zeroed",
       Registry(KEY1, "\"EnableDHCP\"=hex:01,00\n"),
       1,
       {u"Y\n", u"\n", u"\n", u"\n", u"\n", u"\n"}},
      {"DHCP as the text 1 is not the number 1",
       Registry(KEY1, Sz("EnableDHCP", "1")),
       1,
       {u"N\n", u"\n", u"\n", u"\n", u"\n", u"\n"}},
      {"missing gateway leaves line 4 empty",
       Registry(KEY3, Dword("EnableDHCP", "00000000") + Sz("IpAddress", "172.16.5.20") +
                          Sz("Subnetmask", "255.255.255.0") + Sz("DNS", "172.16.5.2") +
                          Sz("WINS", "172.16.5.4")),
       3,
       {u"N\n", u"172.16.5.20\n", u"255.255.255.0\n", u"\n", u"172.16.5.2\n", u"172.16.5.4\n"}},
      {"DNS list gives its first address",
       Registry(KEY1, "\"DNS\"=hex(7):31,00,2e,00,32,00,00,00,33,00,2e,00,34,00,00,00,00,00\n"),
       1,
       {u"N\n", u"\n", u"\n", u"\n", u"1.2\n", u"\n"}},
      {"129 characters fit, 130 do not",
       Registry(KEY1, Sz("IpAddress", LONG_129) + Sz("Subnetmask", LONG_130)),
       1,
       {u"N\n", a129 + u"\n", u"\n", u"\n", u"\n", u"\n"}},
      {"values holding % are written as they stand",
       Registry(KEY1, Sz("IpAddress", "%s%d") + Sz("WINS", "100%")),
       1,
       {u"N\n", u"%s%d\n", u"\n", u"\n", u"\n", u"100%\n"}},
      {"key missing",
       Registry("SOFTWARE\\QUENVIK", Sz("Version", "V1.1")),
       1,
       {u"N\n", u"\n", u"\n", u"\n", u"\n", u"\n"}},
  };
  for (const SaveCase& c : cases) {
    TestDevice device(WithRegistry(c.registry));
    // A longer earlier file: nothing of it may survive.
    device.WriteFile(
        u"\\NANDFlash\\lan" + std::u16string(1, static_cast<char16_t>(u'0' + c.interfaceNumber)),
        std::vector<std::uint8_t>(1000, 'x'));
    SaveLanSettings(device.platform(), c.interfaceNumber);

    std::u16string text;
    for (const std::u16string& line : c.lines) text += line;
    const std::u16string file =
        u"\\NANDFlash\\lan" + std::u16string(1, static_cast<char16_t>(u'0' + c.interfaceNumber));
    EXPECT_EQ(device.ReadFile(file), Utf16Le(text)) << c.name;
    EXPECT_EQ(WriteSizes(device),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(text.size() * 2)})
        << c.name;
    EXPECT_FALSE(device.FileExists(file + u".new")) << c.name;
    EXPECT_EQ(CountCalls(device, SimOp::ConsolePrint), 0u) << c.name;
    ExpectEverythingClosed(device, c.name);
  }
}

TEST(LanSettingsTest, DhcpOnDoesNotReadTheStaticValues) {
  TestDevice device(WithRegistry(Registry(KEY1, Dword("EnableDHCP", "00000001") + StaticValues())));
  SaveLanSettings(device.platform(), 1);
  const std::vector<sim::SimCall> reads = CallsOf(device, SimOp::QueryRegistryValue);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].path, u"EnableDHCP");
  EXPECT_TRUE(reads[0].out.given);
  EXPECT_EQ(reads[0].out.size, 4u);
}

TEST(LanSettingsTest, ReportShowsEveryRowWhateverTheFlag) {
  const struct {
    const char* name;
    std::string registry;
    int interfaceNumber;
    std::string transcript;
  } cases[] = {
      {"DHCP on with static values",
       Registry(KEY1, Dword("EnableDHCP", "00000001") + StaticValues()), 1,
       "LAN1 Interface Configuration:\nEHCP Enable: \tY\nIP Address: \t10.1.2.3\n"
       "SubNet Mask: \t255.255.0.0\nGateway: \t10.1.0.1\nDNS: \t\t10.1.0.2\nWINS: \t\t10.1.0.3\n"},
      {"missing, unreadable and listed values",
       Registry(KEY3, Sz("IpAddress", "50%") + Sz("Subnetmask", LONG_130) +
                          "\"DNS\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"),
       3,
       "LAN3 Interface Configuration:\nEHCP Enable: \tN\nIP Address: \t50%\nSubNet Mask: \tN\n"
       "Gateway: \tN\nDNS: \t\ta\nWINS: \t\tN\n"},
      {"key missing", Registry("SOFTWARE\\QUENVIK", ""), 2,
       "LAN2 Interface Configuration:\nEHCP Enable: \tN\nIP Address: \tN\nSubNet Mask: \tN\n"
       "Gateway: \tN\nDNS: \t\tN\nWINS: \t\tN\n"},
  };
  for (const auto& c : cases) {
    TestDevice device(WithRegistry(c.registry));
    ShowLanConfiguration(device.platform(), c.interfaceNumber);
    EXPECT_EQ(device.output(), c.transcript) << c.name;
    EXPECT_EQ(CountCalls(device, SimOp::OpenFileOrDevice), 0u) << c.name;
    ExpectEverythingClosed(device, c.name);
  }
}

TEST(LanSettingsTest, DefaultsAreFixedAndReadNoRegistry) {
  const struct {
    int interfaceNumber;
    std::vector<std::u16string> lines;
  } cases[] = {
      // Interface 1's default is the single line "Y": the new firmware's start-up reads it so.
      {1, {u"Y\n"}},
      {2, {u"N\n", u"192.168.4.127\n", u"255.255.255.0\n", u"\n\n\n"}},
      {3, {u"N\n", u"192.168.5.127\n", u"255.255.255.0\n", u"\n\n\n"}},
  };
  for (const auto& c : cases) {
    TestDevice device;  // the new device holds lan files of an earlier update
    WriteDefaultLanSettings(device.platform(), c.interfaceNumber);
    std::u16string text;
    for (const std::u16string& line : c.lines) text += line;
    const std::u16string file =
        u"\\NANDFlash\\lan" + std::u16string(1, static_cast<char16_t>(u'0' + c.interfaceNumber));
    EXPECT_EQ(device.ReadFile(file), Utf16Le(text)) << c.interfaceNumber;
    EXPECT_EQ(WriteSizes(device),
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(text.size() * 2)})
        << c.interfaceNumber;
    EXPECT_EQ(CountCalls(device, SimOp::OpenRegistryKey), 0u) << c.interfaceNumber;
    // The new file beside it: write access, no sharing, always create, no attributes.
    const std::vector<sim::SimCall> opens = CallsOf(device, SimOp::OpenFileOrDevice);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].path, file + u".new");
    EXPECT_EQ(opens[0].code, ACCESS_WRITE);
    EXPECT_EQ(opens[0].share, SHARE_NONE);
    EXPECT_EQ(opens[0].creation, CREATION_ALWAYS);
    EXPECT_EQ(opens[0].attributes, ATTRIBUTE_NONE);
    ExpectEverythingClosed(device, std::to_string(c.interfaceNumber));
  }
  TestDevice device;
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan1").size(), 14u);
  WriteDefaultLanSettings(device.platform(), 1);
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\lan1").size(), 4u);
}

TEST(LanSettingsTest, NumbersWithoutAnInterfaceDoNothing) {
  for (int n : {0, 4, -1}) {
    TestDevice device;
    const std::u16string file = u"\\NANDFlash\\lan" + std::u16string(n == 0 ? u"0" : u"4");
    device.WriteFile(file, {'o', 0, 'l', 0, 'd', 0});
    ShowLanConfiguration(device.platform(), n);
    SaveLanSettings(device.platform(), n);
    WriteDefaultLanSettings(device.platform(), n);
    EXPECT_EQ(device.output(), "") << n;
    EXPECT_TRUE(device.calls().empty()) << n;  // not a key opened, not a file created
    EXPECT_EQ(device.ReadFile(file), (std::vector<std::uint8_t>{'o', 0, 'l', 0, 'd', 0})) << n;
  }
}

TEST(LanSettingsTest, FileThatCannotBeCreatedStillClosesTheKey) {
  TestDevice device(WithRegistry(Registry(KEY1, StaticValues())));
  std::filesystem::remove_all(device.HostPath(u"\\NANDFlash"));
  SaveLanSettings(device.platform(), 1);
  WriteDefaultLanSettings(device.platform(), 1);
  EXPECT_EQ(CountCalls(device, SimOp::WriteToFile), 0u);
  EXPECT_EQ(CountCalls(device, SimOp::CloseRegistryKey), 1u);
  EXPECT_EQ(device.output(), "");
  ExpectEverythingClosed(device, "no NAND folder");
}

}  // namespace
}  // namespace fw

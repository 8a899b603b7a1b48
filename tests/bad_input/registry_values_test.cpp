// Hostile registry values on a device the updater accepts: what is shown, saved and left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/update_sequence.h"
#include "device/device_identification.h"
#include "platform/bytes.h"
#include "platform/host/text.h"
#include "platform/sim/device_folder.h"
#include "tests/support/test_device.h"
#include "tests/support/test_payload.h"

namespace fw::test {
namespace {

using namespace std::string_view_literals;

constexpr std::uint32_t IMAGE_BYTES = 0x50000;  // four blocks on flash 1 and one on flash 2

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The new device's registry with one line replaced by others; the line must be there.
std::string Edited(std::string_view line, std::string_view replacement, bool legacy = false) {
  std::string text = sim::DefaultRegistryText(legacy);
  const std::string whole = std::string(line) + "\n";
  const std::size_t at = text.find(whole);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the new registry has no line " << line;
    return text;
  }
  return text.replace(at, whole.size(), std::string(replacement) + "\n");
}

// The new registry's STARTUP key with other values in place of its three.
std::string WithStartupValues(std::string_view values) {
  std::string text = sim::DefaultRegistryText(false);
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK\\STARTUP]\n";
  const std::size_t begin = text.find(key);
  const std::size_t end = text.find("\n\n", begin);
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "the new registry has no STARTUP key";
    return text;
  }
  return text.replace(begin + key.size(), end + 1 - (begin + key.size()), std::string(values));
}

// A text as the quoted hex(N) data of a .reg line: UTF-16LE bytes, each string terminated.
std::string HexText(std::u16string_view text, int type = 1) {
  std::string out = "hex(" + std::to_string(type) + "):";
  bool first = true;
  for (std::uint8_t b : Utf16Le(text)) {
    if (!first) out += ',';
    first = false;
    out += HEX_DIGITS[b >> 4];
    out += HEX_DIGITS[b & 15];
  }
  return out;
}

// The seven report lines of interface 2 and its saved file, from its six fields; nullopt: not
// read ("N" in the report, an empty file line).
struct Lan2 {
  bool dhcp = false;
  std::optional<std::u16string> field[5] = {u"10.0.2.15", u"255.255.0.0", u"10.0.0.1", u"10.0.0.2",
                                            u"10.0.0.3"};

  std::string Report() const {
    static constexpr const char* LABELS[] = {"IP Address: \t", "SubNet Mask: \t", "Gateway: \t",
                                             "DNS: \t\t", "WINS: \t\t"};
    std::string out = "LAN2 Interface Configuration:\nEHCP Enable: \t";
    out += dhcp ? "Y\n" : "N\n";
    for (int i = 0; i < 5; ++i) {
      out += LABELS[i] + (field[i] ? Utf16ToUtf8(*field[i]) : std::string("N")) + "\n";
    }
    return out;
  }
  std::vector<std::uint8_t> File() const {
    std::u16string text = dhcp ? u"Y\n" : u"N\n";
    for (const auto& f : field) text += (!dhcp && f ? *f : u"") + u"\n";
    return Utf16Le(text);
  }
};

// The part of a transcript from one marker up to the next.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t begin = text.find(from);
  if (begin == std::string::npos) return "<no " + std::string(from) + ">";
  const std::size_t end = text.find(to, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A silent run (answers Y, Y, N) on a device with the given registry.
struct SilentRun {
  explicit SilentRun(std::string registryText)
      : payload(TestPayload::Make(IMAGE_BYTES)), device([&] {
          TestDeviceOptions options;
          options.registryText = std::move(registryText);
          return options;
        }()) {
    registryBefore = device.platform().registry().Save();
    status = RunUpdate(device.platform(), u"-s", payload.Store());
  }
  TestPayload payload;
  TestDevice device;
  std::string registryBefore;
  ExitStatus status = -1;
};

// --- Network values (interface 2, DHCP off) ---

struct LanCase {
  const char* name;
  std::string line;         // a line of the new registry's interface 2 key ...
  std::string replacement;  // ... and what takes its place
  Lan2 expected;
};
void PrintTo(const LanCase& c, std::ostream* out) { *out << c.name; }

Lan2 WithField(int index, std::optional<std::u16string> value) {
  Lan2 lan;
  lan.field[index] = std::move(value);
  return lan;
}
Lan2 WithDhcp(bool on) {
  Lan2 lan;
  lan.dhcp = on;
  return lan;
}

const std::string IP = "\"IpAddress\"=\"10.0.2.15\"";
const std::string DNS = "\"DNS\"=\"10.0.0.2\"";
const std::string DHCP = "\"EnableDHCP\"=dword:00000000";

const LanCase LAN_CASES[] = {
    {"PercentInIpAddress", IP, "\"IpAddress\"=\"%n%s%d\"", WithField(0, u"%n%s%d")},
    {"PercentInDns", DNS, "\"DNS\"=\"%s%%%d%c%3d\"", WithField(3, u"%s%%%d%c%3d")},
    {"TenThousandCharacters", IP, "\"IpAddress\"=\"" + Repeat('9', 10000) + "\"",
     WithField(0, std::nullopt)},
    {"LongestThatFits", IP, "\"IpAddress\"=\"" + Repeat('7', 129) + "\"",
     WithField(0, Widen(Repeat('7', 129)))},
    {"OneTooLong", IP, "\"IpAddress\"=\"" + Repeat('7', 130) + "\"", WithField(0, std::nullopt)},
    {"ListOfStrings", IP,
     "\"IpAddress\"=" + HexText(u"10.9.9.9\0"
                                u"10.8.8.8\0\0"sv,
                                7),
     WithField(0, u"10.9.9.9")},
    {"BinaryWithoutTerminator", IP, "\"IpAddress\"=hex:31,00,32,00", WithField(0, u"12")},
    {"BinaryOfOddLength", IP, "\"IpAddress\"=hex:41,00,42", WithField(0, u"AB")},
    {"EmptyBinary", IP, "\"IpAddress\"=hex:", WithField(0, u"")},
    {"Number", IP, "\"IpAddress\"=dword:00330031", WithField(0, u"13")},
    {"NumberZero", DNS, "\"DNS\"=dword:00000000", WithField(3, u"")},
    {"UnpairedSurrogate", IP,
     "\"IpAddress\"=" + HexText(u"1\xD800"
                                u"2\0"sv),
     WithField(0,
               u"1\xD800"
               u"2")},
    {"LineBreakInText", DNS, "\"DNS\"=" + HexText(u"a\nb\0"sv), WithField(3, u"a\nb")},
    {"DhcpAsTextOne", DHCP, "\"EnableDHCP\"=\"1\"", WithDhcp(false)},
    {"DhcpTwo", DHCP, "\"EnableDHCP\"=dword:00000002", WithDhcp(false)},
    {"DhcpOneByteOne", DHCP, "\"EnableDHCP\"=hex:01", WithDhcp(true)},
    {"DhcpFiveBytes", DHCP, "\"EnableDHCP\"=hex:01,00,00,00,00", WithDhcp(false)},
    {"DhcpEmptyText", DHCP, "\"EnableDHCP\"=\"\"", WithDhcp(false)},
    {"DhcpMissing", DHCP, "", WithDhcp(false)},
};

class HostileLanValue : public ::testing::TestWithParam<LanCase> {};

TEST_P(HostileLanValue, IsShownAndSavedExactly) {
  const LanCase& c = GetParam();
  SilentRun run(Edited(c.line, c.replacement));
  ASSERT_EQ(run.status, EXIT_STATUS_OK) << run.device.output();
  // The value's "\n" (in LineBreakInText) stays inside its report line.
  EXPECT_EQ(Between(run.device.output(), "LAN2 Interface", "LAN3 Interface"), c.expected.Report());
  EXPECT_EQ(run.device.ReadFile(u"\\NANDFlash\\lan2"), c.expected.File());
  // Interface 3 and the registry are untouched by what interface 2 holds.
  EXPECT_EQ(run.device.ReadFile(u"\\NANDFlash\\lan3"),
            Utf16Le(u"N\n172.16.5.20\n255.255.255.0\n172.16.5.1\n172.16.5.2\n172.16.5.4\n"));
  EXPECT_EQ(run.device.platform().registry().Save(), run.registryBefore);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileLanValue, ::testing::ValuesIn(LAN_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// --- Automatic launch values ---

struct StartupCase {
  const char* name;
  std::string values;      // the STARTUP key's value lines
  std::u16string written;  // the whole autolaunch file
};
void PrintTo(const StartupCase& c, std::ostream* out) { *out << c.name; }

const std::string FIRST = "\"A\"=\"a\"\n";
const std::string LAST = "\"Z\"=\"z\"\n";

const StartupCase STARTUP_CASES[] = {
    {"PercentInNameAndData", "\"%n%s%d\"=\"%d%s%%%c\"\n" + LAST, u"%n%s%d=%d%s%%%c\nZ=z\n"},
    {"TenThousandCharacterData", FIRST + "\"B\"=\"" + Repeat('b', 10000) + "\"\n" + LAST, u"A=a\n"},
    {"TenThousandCharacterName", "\"" + Repeat('n', 10000) + "\"=\"x\"\n" + LAST, u""},
    {"DataOf129Fits", "\"B\"=\"" + Repeat('b', 129) + "\"\n" + LAST,
     u"B=" + Widen(Repeat('b', 129)) + u"\nZ=z\n"},
    {"DataOf130EndsTheList", FIRST + "\"B\"=\"" + Repeat('b', 130) + "\"\n" + LAST, u"A=a\n"},
    // The line is longer than the 260-character line buffer: it is written whole.
    {"NameOf259Fits", FIRST + "\"" + Repeat('n', 259) + "\"=\"x\"\n" + LAST,
     u"A=a\n" + Widen(Repeat('n', 259)) + u"=x\nZ=z\n"},
    {"NameOf260EndsTheList", FIRST + "\"" + Repeat('n', 260) + "\"=\"x\"\n" + LAST, u"A=a\n"},
    {"ListData", "\"L\"=" + HexText(u"first\0second\0\0"sv, 7) + "\n" + LAST, u"L=first\nZ=z\n"},
    {"NumberData", "\"N\"=dword:00420041\n\"M\"=dword:00000041\n\"O\"=dword:00000000\n",
     u"N=AB\nM=A\nO=\n"},
    {"BinaryDataWithoutTerminator", "\"B\"=hex:41,00,42,00\n", u"B=AB\n"},
    {"EqualsAndLineFeedUnescaped", "\"a=b\"=" + HexText(u"c\nd=e\0"sv) + "\n", u"a=b=c\nd=e\n"},
    {"DefaultValue", "@=\"d\"\n" + LAST, u"=d\nZ=z\n"},
    {"EmptyData", "\"E\"=\"\"\n", u"E=\n"},
    {"NoValues", "", u""},
};

class HostileStartupValue : public ::testing::TestWithParam<StartupCase> {};

TEST_P(HostileStartupValue, IsSavedExactly) {
  const StartupCase& c = GetParam();
  SilentRun run(WithStartupValues(c.values));
  ASSERT_EQ(run.status, EXIT_STATUS_OK) << run.device.output();
  EXPECT_EQ(run.device.ReadFile(u"\\NANDFlash\\autolaunch"), Utf16Le(c.written));
  EXPECT_EQ(run.device.platform().registry().Save(), run.registryBefore);
  EXPECT_EQ(run.device.platform().OpenHandleCount(), 0u);
  EXPECT_EQ(run.device.platform().registry().OpenKeyCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileStartupValue, ::testing::ValuesIn(STARTUP_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(HostileStartupKey, MissingKeyGivesAnEmptyFile) {
  std::string text = sim::DefaultRegistryText(false);
  const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK\\STARTUP]";
  text.replace(text.find(key), key.size(), "[HKEY_LOCAL_MACHINE\\SOFTWARE\\QUENVIK\\STARTUP2]");
  SilentRun run(text);
  ASSERT_EQ(run.status, EXIT_STATUS_OK);
  EXPECT_TRUE(run.device.FileExists(u"\\NANDFlash\\autolaunch"));
  EXPECT_TRUE(run.device.ReadFile(u"\\NANDFlash\\autolaunch").empty());
}

// --- The identifier and the version ---

const std::string OID_LINE = "\"SysObjectID\"=\"1.3.6.1.4.1.5307.11.2640\"";
constexpr std::string_view OID = "1.3.6.1.4.1.5307.11.2640";

struct OidCase {
  const char* name;
  std::string replacement;
  std::string shown;  // the identifier line
  bool accepted;
};
void PrintTo(const OidCase& c, std::ostream* out) { *out << c.name; }

const OidCase OID_CASES[] = {
    {"Number", "\"SysObjectID\"=dword:00000031", "1", false},
    {"NumberZero", "\"SysObjectID\"=dword:00000000", "", false},
    {"Percent", "\"SysObjectID\"=\"%n%s%d\"", "%n%s%d", false},
    {"TenThousandCharacters", "\"SysObjectID\"=\"" + std::string(OID) + Repeat('1', 10000) + "\"",
     "", false},
    {"Binary", "\"SysObjectID\"=hex:31,00", "1", false},
    {"ListWithTheIdentifierFirst",
     "\"SysObjectID\"=" + HexText(Widen(std::string(OID) + '\0' + "9.9" + '\0' + '\0'), 7),
     std::string(OID), true},
    {"LongestThatFits",
     "\"SysObjectID\"=\"" + std::string(OID) + "." + Repeat('1', 129 - 25) + "\"",
     std::string(OID) + "." + Repeat('1', 129 - 25), true},
    {"OneTooLong", "\"SysObjectID\"=\"" + std::string(OID) + "." + Repeat('1', 130 - 25) + "\"", "",
     false},
};

class HostileIdentifier : public ::testing::TestWithParam<OidCase> {};

TEST_P(HostileIdentifier, IsPrintedAndJudgedAsAnObjectIdentifier) {
  const OidCase& c = GetParam();
  SilentRun run(Edited(OID_LINE, c.replacement));
  const std::string& out = run.device.output();
  ASSERT_EQ(out.substr(0, c.shown.size() + 1), c.shown + "\n");
  if (c.accepted) {
    EXPECT_EQ(run.status, EXIT_STATUS_OK);
    EXPECT_EQ(out.substr(c.shown.size() + 1, 24), "Current Version is V1.1\n");
    return;
  }
  EXPECT_EQ(run.status, EXIT_STATUS_FAILED);
  EXPECT_EQ(out, c.shown + "\nThe firmware version is incorrect!\n");
  // Nothing is written before the identification passes.
  EXPECT_FALSE(run.device.FileExists(u"\\norfmd1.dll"));
  EXPECT_FALSE(run.device.FileExists(u"\\norfmd2.dll"));
  EXPECT_EQ(run.device.platform().registry().Save(), run.registryBefore);
  EXPECT_EQ(run.device.ReadFile(u"\\NANDFlash\\lan1"), Utf16Le(u"Y\n\n\n\n\n\n"));
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const auto bytes = run.device.platform().chip(chip);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != sim::InitialChipByte(chip, i)) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "chip " << chip;
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileIdentifier, ::testing::ValuesIn(OID_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct VersionCase {
  const char* name;
  std::string replacement;
  std::string shown;
  bool legacy;
};
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

const VersionCase VERSION_CASES[] = {
    {"Percent", "\"Version\"=\"%s%n%d\"", "%s%n%d", false},
    {"Number", "\"Version\"=dword:00310056", "V1", false},
    {"ListWithTheFirstReleaseFirst", "\"Version\"=" + HexText(u"V1.0\0V1.1\0\0"sv, 7), "V1.0",
     true},
    {"TenThousandCharacters", "\"Version\"=\"V1.0" + Repeat('0', 10000) + "\"", "", false},
    {"BinaryFirstRelease", "\"Version\"=hex:56,00,31,00,2e,00,30,00", "V1.0", true},
};

class HostileVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HostileVersion, IsPrintedAndJudgedByItsFirstFourCharacters) {
  const VersionCase& c = GetParam();
  TestDeviceOptions options;
  options.registryText = Edited("\"Version\"=\"V1.1\"", c.replacement);
  TestDevice device(std::move(options));
  bool legacy = false;
  ASSERT_TRUE(IdentifyDevice(device.platform(), legacy));
  EXPECT_EQ(device.output(), std::string(OID) + "\nCurrent Version is " + c.shown + "\n");
  EXPECT_EQ(legacy, c.legacy);
  EXPECT_EQ(device.platform().registry().OpenKeyCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileVersion, ::testing::ValuesIn(VERSION_CASES),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace fw::test

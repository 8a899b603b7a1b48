// Network settings: the three interfaces' TCP/IP configuration shown, saved or reset on the NAND.
#include "settings/lan_settings.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {

namespace {

// The files are UTF-16LE and are written straight from wide text, as on the device.
static_assert(std::endian::native == std::endian::little);

struct LanInterface {
  int number;
  std::u16string_view key;
};
constexpr LanInterface LAN_INTERFACE_TABLE[] = {
    {1, u"Comm\\IXP4XXETHNPE1\\Parms\\TcpIp"},
    {2, u"Comm\\IXP4XXETHNPE2\\Parms\\TcpIp"},
    {3, u"Comm\\PCI\\RTL81391\\Parms\\TcpIp"},
};

struct TcpIpField {
  std::u16string_view valueName;
  std::u16string_view label;
};
constexpr TcpIpField TCPIP_FIELD_TABLE[] = {
    {u"IpAddress", u"IP Address: \t"},
    {u"Subnetmask", u"SubNet Mask: \t"},
    {u"DefaultGateway", u"Gateway: \t"},
    {u"DNS", u"DNS: \t\t"},
    {u"WINS", u"WINS: \t\t"},
};

struct DefaultLan {
  int number;
  std::u16string_view ipAddress;
};
constexpr DefaultLan DEFAULT_LAN_TABLE[] = {{2, u"192.168.4.127"}, {3, u"192.168.5.127"}};
constexpr std::u16string_view DEFAULT_SUBNET_MASK = u"255.255.255.0";

constexpr std::u16string_view DHCP_VALUE = u"EnableDHCP";
constexpr std::u16string_view DHCP_LABEL = u"EHCP Enable: \t";

constexpr std::size_t TEXT_BUFFER_CHARS = 260;
// Bytes, not characters: a value of at most 129 characters and its terminator.
constexpr std::uint32_t TEXT_READ_BYTES = 260;

const LanInterface* FindInterface(int number) {
  for (const LanInterface& row : LAN_INTERFACE_TABLE) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

// The interface's key, opened; nullopt when it cannot be, and every read then counts as failed.
std::optional<RegKey> OpenInterfaceKey(Platform& platform, const LanInterface& row) {
  RegKey key = 0;
  if (platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, row.key, &key) != REG_SUCCESS) {
    return std::nullopt;
  }
  return key;
}

bool ReadDhcpFlag(Platform& platform, std::optional<RegKey> key) {
  if (!key) return false;
  std::uint32_t flag = 0;
  std::uint32_t capacity = sizeof flag;
  return platform.QueryRegistryValue(*key, DHCP_VALUE, nullptr, &flag, &capacity) == REG_SUCCESS &&
         flag == 1;
}

// The value's text up to its first zero character; nullopt for a read that did not succeed.
std::optional<std::u16string> ReadText(Platform& platform, std::optional<RegKey> key,
                                       std::u16string_view name) {
  if (!key) return std::nullopt;
  std::array<char16_t, TEXT_BUFFER_CHARS> buffer{};
  std::uint32_t capacity = TEXT_READ_BYTES;
  if (platform.QueryRegistryValue(*key, name, nullptr, buffer.data(), &capacity) != REG_SUCCESS) {
    return std::nullopt;
  }
  return std::u16string(TerminatedText(buffer.data(), buffer.size()));
}

void CloseKey(Platform& platform, std::optional<RegKey> key) {
  if (key) platform.CloseRegistryKey(*key);
}

Handle CreateSettingsFile(Platform& platform, int number) {
  return platform.OpenFileOrDevice(Format(u"\\NANDFlash\\lan%d", {number}), ACCESS_WRITE,
                                   SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_NONE);
}

// One write of wide text, its terminator left out. The result is not looked at.
void WriteText(Platform& platform, Handle file, std::u16string_view text) {
  std::uint32_t written = 0;
  (void)platform.WriteToFile(file, text.data(), static_cast<std::uint32_t>(text.size() * 2),
                             &written);
}

}  // namespace

void ShowLanConfiguration(Platform& platform, int interfaceNumber) {
  const LanInterface* row = FindInterface(interfaceNumber);
  if (row == nullptr) return;
  const std::optional<RegKey> key = OpenInterfaceKey(platform, *row);

  Print(platform, u"LAN%d Interface Configuration:\n", interfaceNumber);
  platform.ConsolePrint(DHCP_LABEL);
  platform.ConsolePrint(ReadDhcpFlag(platform, key) ? u"Y\n" : u"N\n");
  // All five rows are shown, whatever the flag says.
  for (const TcpIpField& field : TCPIP_FIELD_TABLE) {
    const std::optional<std::u16string> text = ReadText(platform, key, field.valueName);
    platform.ConsolePrint(field.label);
    if (text) {
      Print(platform, u"%s\n", *text);
    } else {
      platform.ConsolePrint(u"N\n");
    }
  }

  CloseKey(platform, key);
}

void SaveLanSettings(Platform& platform, int interfaceNumber) {
  const LanInterface* row = FindInterface(interfaceNumber);
  if (row == nullptr) return;
  const std::optional<RegKey> key = OpenInterfaceKey(platform, *row);
  const Handle file = CreateSettingsFile(platform, interfaceNumber);

  if (file != INVALID_HANDLE) {
    const bool dhcp = ReadDhcpFlag(platform, key);
    WriteText(platform, file, dhcp ? u"Y\n" : u"N\n");
    for (const TcpIpField& field : TCPIP_FIELD_TABLE) {
      // With DHCP on, the static values still in the registry are not carried over.
      const std::optional<std::u16string> text =
          dhcp ? std::nullopt : ReadText(platform, key, field.valueName);
      WriteText(platform, file, text ? Format(u"%s\n", {*text}) : u"\n");
    }
    platform.CloseObject(file);
  }

  CloseKey(platform, key);
}

void WriteDefaultLanSettings(Platform& platform, int interfaceNumber) {
  const DefaultLan* defaults = nullptr;
  for (const DefaultLan& row : DEFAULT_LAN_TABLE) {
    if (row.number == interfaceNumber) defaults = &row;
  }
  if (interfaceNumber != 1 && defaults == nullptr) return;  // no such interface

  const Handle file = CreateSettingsFile(platform, interfaceNumber);
  if (file == INVALID_HANDLE) return;
  // Interface 1 defaults to DHCP in a single line: the new firmware's start-up reads it so.
  WriteText(platform, file, defaults == nullptr ? u"Y\n" : u"N\n");
  if (defaults != nullptr) {
    WriteText(platform, file, Format(u"%s\n", {defaults->ipAddress}));
    WriteText(platform, file, Format(u"%s\n", {DEFAULT_SUBNET_MASK}));
    WriteText(platform, file, u"\n\n\n");  // empty gateway, DNS and WINS, in one write
  }
  platform.CloseObject(file);
}

}  // namespace fw

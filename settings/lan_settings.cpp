// Network settings: the three interfaces' TCP/IP configuration shown, saved or reset on the NAND.
#include "settings/lan_settings.h"

#include <string>

#include "platform/format.h"
#include "platform/wide_text.h"
#include "settings/settings_file.h"

namespace fw {

namespace {

struct LanInterface {
  int number;
  const WideChar* key;
};
const LanInterface LAN_INTERFACE_TABLE[] = {
    {1, FW_TEXT("Comm\\IXP4XXETHNPE1\\Parms\\TcpIp")},
    {2, FW_TEXT("Comm\\IXP4XXETHNPE2\\Parms\\TcpIp")},
    {3, FW_TEXT("Comm\\PCI\\RTL81391\\Parms\\TcpIp")},
};
const size_t LAN_INTERFACE_COUNT = sizeof LAN_INTERFACE_TABLE / sizeof LAN_INTERFACE_TABLE[0];

struct TcpIpField {
  const WideChar* valueName;
  const WideChar* label;
};
const TcpIpField TCPIP_FIELD_TABLE[] = {
    {FW_TEXT("IpAddress"), FW_TEXT("IP Address: \t")},
    {FW_TEXT("Subnetmask"), FW_TEXT("SubNet Mask: \t")},
    {FW_TEXT("DefaultGateway"), FW_TEXT("Gateway: \t")},
    {FW_TEXT("DNS"), FW_TEXT("DNS: \t\t")},
    {FW_TEXT("WINS"), FW_TEXT("WINS: \t\t")},
};
const size_t TCPIP_FIELD_COUNT = sizeof TCPIP_FIELD_TABLE / sizeof TCPIP_FIELD_TABLE[0];

struct DefaultLan {
  int number;
  const WideChar* ipAddress;
};
const DefaultLan DEFAULT_LAN_TABLE[] = {{2, FW_TEXT("192.168.4.127")},
                                        {3, FW_TEXT("192.168.5.127")}};
const size_t DEFAULT_LAN_COUNT = sizeof DEFAULT_LAN_TABLE / sizeof DEFAULT_LAN_TABLE[0];
const WideChar DEFAULT_SUBNET_MASK[] = FW_TEXT("255.255.255.0");

const WideChar DHCP_VALUE[] = FW_TEXT("EnableDHCP");
const WideChar DHCP_LABEL[] = FW_TEXT("EHCP Enable: \t");

const size_t TEXT_BUFFER_CHARS = 260;
// Bytes, not characters: a value of at most 129 characters and its terminator.
const uint32_t TEXT_READ_BYTES = 260;

const LanInterface* FindInterface(int number) {
  for (size_t i = 0; i < LAN_INTERFACE_COUNT; ++i) {
    if (LAN_INTERFACE_TABLE[i].number == number) return &LAN_INTERFACE_TABLE[i];
  }
  return NULL;
}

// The interface's key, opened into *key; false when it cannot be, and every read then counts as
// failed.
bool OpenInterfaceKey(Platform& platform, const LanInterface& row, RegKey* key) {
  return platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, row.key, key) == REG_SUCCESS;
}

bool ReadDhcpFlag(Platform& platform, bool keyOpen, RegKey key) {
  if (!keyOpen) return false;
  uint32_t flag = 0;
  uint32_t capacity = sizeof flag;
  return platform.QueryRegistryValue(key, DHCP_VALUE, NULL, &flag, &capacity) == REG_SUCCESS &&
         flag == 1;
}

// The value's text up to its first zero character into *text; false for a read that did not
// succeed.
bool ReadText(Platform& platform, bool keyOpen, RegKey key, TextView name, WideString* text) {
  if (!keyOpen) return false;
  WideChar buffer[TEXT_BUFFER_CHARS] = {0};
  uint32_t capacity = TEXT_READ_BYTES;
  if (platform.QueryRegistryValue(key, name, NULL, buffer, &capacity) != REG_SUCCESS) {
    return false;
  }
  *text = TerminatedText(buffer, TEXT_BUFFER_CHARS).str();
  return true;
}

void CloseKey(Platform& platform, bool keyOpen, RegKey key) {
  if (keyOpen) platform.CloseRegistryKey(key);
}

// The interface's file on the NAND flash, replaced by text.
void ReplaceLanFile(Platform& platform, int number, const WideString& text) {
  ReplaceSettingsFile(platform, Format(FW_TEXT("\\NANDFlash\\lan%d"), number), text);
}

}  // namespace

void ShowLanConfiguration(Platform& platform, int interfaceNumber) {
  const LanInterface* row = FindInterface(interfaceNumber);
  if (row == NULL) return;
  RegKey key = 0;
  const bool keyOpen = OpenInterfaceKey(platform, *row, &key);

  Print(platform, FW_TEXT("LAN%d Interface Configuration:\n"), interfaceNumber);
  platform.ConsolePrint(DHCP_LABEL);
  platform.ConsolePrint(ReadDhcpFlag(platform, keyOpen, key) ? FW_TEXT("Y\n") : FW_TEXT("N\n"));
  // All five rows are shown, whatever the flag says.
  for (size_t i = 0; i < TCPIP_FIELD_COUNT; ++i) {
    const TcpIpField& field = TCPIP_FIELD_TABLE[i];
    WideString text;
    const bool read = ReadText(platform, keyOpen, key, field.valueName, &text);
    platform.ConsolePrint(field.label);
    if (read) {
      Print(platform, FW_TEXT("%s\n"), text);
    } else {
      platform.ConsolePrint(FW_TEXT("N\n"));
    }
  }

  CloseKey(platform, keyOpen, key);
}

void SaveLanSettings(Platform& platform, int interfaceNumber) {
  const LanInterface* row = FindInterface(interfaceNumber);
  if (row == NULL) return;
  RegKey key = 0;
  const bool keyOpen = OpenInterfaceKey(platform, *row, &key);

  // A line for the flag, then one for each field: the value, or empty.
  const bool dhcp = ReadDhcpFlag(platform, keyOpen, key);
  WideString lines = dhcp ? FW_TEXT("Y\n") : FW_TEXT("N\n");
  for (size_t i = 0; i < TCPIP_FIELD_COUNT; ++i) {
    // With DHCP on, the static values still in the registry are not carried over.
    WideString text;
    if (!dhcp && ReadText(platform, keyOpen, key, TCPIP_FIELD_TABLE[i].valueName, &text)) {
      lines += text;
    }
    lines += FW_TEXT("\n");
  }
  CloseKey(platform, keyOpen, key);

  ReplaceLanFile(platform, interfaceNumber, lines);
}

void WriteDefaultLanSettings(Platform& platform, int interfaceNumber) {
  const DefaultLan* defaults = NULL;
  for (size_t i = 0; i < DEFAULT_LAN_COUNT; ++i) {
    if (DEFAULT_LAN_TABLE[i].number == interfaceNumber) defaults = &DEFAULT_LAN_TABLE[i];
  }
  if (interfaceNumber != 1 && defaults == NULL) return;  // no such interface

  // Interface 1 defaults to DHCP in a single line: the new firmware's start-up reads it so.
  WideString lines = defaults == NULL ? FW_TEXT("Y\n") : FW_TEXT("N\n");
  if (defaults != NULL) {
    lines += Format(FW_TEXT("%s\n%s\n"), defaults->ipAddress, DEFAULT_SUBNET_MASK);
    lines += FW_TEXT("\n\n\n");  // empty gateway, DNS and WINS
  }
  ReplaceLanFile(platform, interfaceNumber, lines);
}

}  // namespace fw

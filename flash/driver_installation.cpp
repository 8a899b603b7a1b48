// Installing the updater's own NOR flash driver as "NOR1:" and "NOR2:", and removing it again.
#include "flash/driver_installation.h"

#include <iterator>
#include <optional>

#include "platform/format.h"
#include "platform/wide_text.h"

namespace fw {
namespace {

constexpr std::u16string_view BUILT_IN_KEY = u"Drivers\\BuiltIn";
constexpr std::u16string_view DRIVER_PREFIX = u"NOR";
constexpr std::u16string_view LOCK_MODULE_FILE = u"\\fsdcs.dll";
constexpr std::u16string_view LOCK_WRITE_FAILURE =
    u"Write file fsdcs.dll failed: write %d B, size %d B\n";

// The views below are over string literals, so each is followed by its terminator, which the
// registry text values are written with.
struct FlashDriverRow {
  std::u16string_view moduleFile;
  std::u16string_view subkey;
  std::u16string_view keyPath;
  std::uint32_t index;
  std::u16string_view legacyName;
  std::u16string_view loadFailure;
  std::u16string_view writeFailure;
};

constexpr FlashDriverRow FLASH_DRIVER_TABLE[] = {
    {u"\\norfmd1.dll", u"NORFMD1", u"Drivers\\BuiltIn\\NORFMD1", 1, u"NOR1:",
     u"\nMissing \\norfmd1.dll file!!\n",
     u"Write file Norfmd1.dll failed: write %d B, size %d B\n"},
    {u"\\norfmd2.dll", u"NORFMD2", u"Drivers\\BuiltIn\\NORFMD2", 2, u"NOR2:",
     u"\nMissing \\norfmd2.dll file!!\n",
     u"Write file Norfmd2.dll failed: write %d B, size %d B\n"},
};

// The byte count of a literal's text with its terminator.
std::uint32_t TextBytes(std::u16string_view literal) {
  return static_cast<std::uint32_t>((literal.size() + 1) * sizeof(char16_t));
}

// Creates path anew, hidden, and writes the whole entry in one write. False after the failure
// message (count written, entry length) when the file did not receive it all; a file that
// cannot be created counts as 0 bytes written.
bool WriteEntryFile(Platform& platform, std::u16string_view path, const PayloadBytes& entry,
                    std::u16string_view failureFormat) {
  std::uint32_t written = 0;
  const Handle file = platform.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS,
                                                ATTRIBUTE_HIDDEN);
  if (file != INVALID_HANDLE) {
    // The count written decides, whatever the call answers.
    static_cast<void>(platform.WriteToFile(file, entry.data, entry.length, &written));
    platform.CloseObject(file);
  }
  if (written != entry.length) {
    Print(platform, failureFormat, written, entry.length);
    return false;
  }
  return true;
}

// Sets the row's three values; all are attempted, any failure fails the row.
bool SetDriverValues(Platform& platform, RegKey key, const FlashDriverRow& row) {
  bool ok = platform.SetRegistryValue(key, u"Dll", REG_TYPE_TEXT, row.moduleFile.data(),
                                      TextBytes(row.moduleFile)) == REG_SUCCESS;
  ok = platform.SetRegistryValue(key, u"Prefix", REG_TYPE_TEXT, DRIVER_PREFIX.data(),
                                 TextBytes(DRIVER_PREFIX)) == REG_SUCCESS &&
       ok;
  ok = platform.SetRegistryValue(key, u"Index", REG_TYPE_NUMBER, &row.index, sizeof row.index) ==
           REG_SUCCESS &&
       ok;
  return ok;
}

}  // namespace

bool WriteDriverFiles(Platform& platform, const PayloadStore& store, bool legacyFirmware) {
  const std::optional<PayloadBytes> driver =
      LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, FLASH_DRIVER_MODULE_ID);
  if (!driver) return false;
  for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) {
    if (!WriteEntryFile(platform, row.moduleFile, *driver, row.writeFailure)) return false;
  }
  // A current release already has the shared-lock library.
  if (!legacyFirmware) return true;
  const std::optional<PayloadBytes> lock =
      LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, FLASH_LOCK_MODULE_ID);
  if (!lock) return false;
  return WriteEntryFile(platform, LOCK_MODULE_FILE, *lock, LOCK_WRITE_FAILURE);
}

bool InstallFlashDrivers(Platform& platform) {
  // Whatever holds either name, an instance left by an earlier run included, goes first.
  for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) {
    UnloadDriverByLegacyName(platform, row.legacyName);
  }
  RegKey parent = 0;
  const bool parentOpen =
      platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, BUILT_IN_KEY, &parent) == REG_SUCCESS;
  for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) {
    RegKey key = 0;
    // A row whose key cannot be created is passed over; the missing device shows when opened.
    if (!parentOpen || platform.CreateRegistryKey(parent, row.subkey, &key) != REG_SUCCESS) {
      continue;
    }
    bool rowOk = SetDriverValues(platform, key, row);
    platform.CloseRegistryKey(key);
    // Attempted even when a value was not set.
    if (platform.LoadDeviceDriver(row.keyPath, 0) == 0) {
      platform.ConsolePrint(row.loadFailure);
      rowOk = false;
    }
    if (!rowOk) {
      // A driver already loaded stays loaded.
      platform.CloseRegistryKey(parent);
      return false;
    }
  }
  if (parentOpen) platform.CloseRegistryKey(parent);
  return true;
}

void RemoveFlashDrivers(Platform& platform) {
  // Every result is ignored: a failed step does not stop the later ones.
  for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) {
    UnloadDriverByLegacyName(platform, row.legacyName);
  }
  RegKey parent = 0;
  if (platform.OpenRegistryKey(ROOT_LOCAL_MACHINE, BUILT_IN_KEY, &parent) == REG_SUCCESS) {
    for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) {
      platform.DeleteRegistryKey(parent, row.subkey);
    }
    platform.FlushRegistryKey(parent);
    platform.CloseRegistryKey(parent);
  }
  for (const FlashDriverRow& row : FLASH_DRIVER_TABLE) platform.RemoveFile(row.moduleFile);
  // The shared-lock library stays: other modules on the device may import it.
}

void UnloadDriverByLegacyName(Platform& platform, std::u16string_view legacyName) {
  DeviceInfoRecord record{};
  record.size = DEVICE_INFO_RECORD_SIZE;
  const Handle search = platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record);
  if (search == 0) return;
  do {
    if (TerminatedText(record.legacyName, std::size(record.legacyName)) == legacyName) {
      platform.UnloadDeviceDriver(record.device);
      break;
    }
  } while (platform.NextDeviceInSearch(search, &record) != 0);
  // Ended on every way out of the walk: an open search holds the device manager's state.
  platform.EndDeviceSearch(search);
}

}  // namespace fw

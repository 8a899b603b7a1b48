// The payload as the device program carries it: resources FIRMWARE and DRIVER, found through
// the real resource calls in the module the store is given, equal to the payload folder the
// build took them from.
#include "platform/wince/resource_payload_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/wince/wince_platform.h"
#include "tests/wince/redirected_stdio.h"

namespace fw::wince {
namespace {

std::vector<std::uint8_t> HostFile(const char* name) {
  // The host build's folder, reached through Wine's drive for the Unix root.
  const std::string path = std::string("Z:") + FW_HOST_PAYLOAD_DIR + "/" + name;
  const std::wstring wide(path.begin(), path.end());
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  std::vector<std::uint8_t> bytes;
  if (file == INVALID_HANDLE_VALUE) return bytes;
  std::uint8_t buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  CloseHandle(file);
  return bytes;
}

// The store as WinMain makes it, over the test program, which carries the same resources.
ResourcePayloadStore TestProgramStore() { return ProgramPayloadStore(GetModuleHandleW(nullptr)); }

struct EntryCase {
  std::wstring_view typeName;  // as the updater asks: not the case the store files it in
  std::uint32_t id;
  const char* file;
};

TEST(WineResources, EveryEntryIsItsPayloadFileAndItsRecordRow) {
  const EntryCase cases[] = {
      {PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID, "image.bin"},
      {PAYLOAD_TYPE_FIRMWARE, FIRMWARE_DESCRIPTION_ID, "description.reg"},
      {PAYLOAD_TYPE_DRIVER, FLASH_DRIVER_MODULE_ID, "norfmd.dll"},
      {PAYLOAD_TYPE_DRIVER, FLASH_LOCK_MODULE_ID, "fsdcs.dll"},
  };
  WinCePlatform platform;
  const ResourcePayloadStore store = TestProgramStore();
  std::size_t rows = 0;
  const PayloadChecksum* record = store.Checksums(&rows);
  ASSERT_EQ(rows, 4u);
  for (const EntryCase& entry : cases) {
    SCOPED_TRACE(entry.file);
    PayloadBytes bytes{};
    ASSERT_TRUE(LoadPayloadEntry(platform, store, entry.typeName, entry.id, &bytes));
    const std::vector<std::uint8_t> file = HostFile(entry.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.data, bytes.data + bytes.length), file);
    const std::wstring filed =
        TextView(entry.typeName) == PAYLOAD_TYPE_FIRMWARE ? L"FIRMWARE" : L"DRIVER";
    const PayloadChecksum row = ChecksumOf(PayloadEntry{filed, entry.id, bytes.data, bytes.length});
    bool recorded = false;
    for (std::size_t i = 0; i < rows; ++i) recorded |= record[i] == row;
    EXPECT_TRUE(recorded) << "the build's record has no row for these bytes";
  }
}

// The double's FindResource is as strict as the device's reference allows: no NULL module, and
// the type in the case the resource script files it. The store asks in upper case, for any case
// it is given, and only in the module it is given.
TEST(WineResources, TheGivenModuleAndTypesInAnyCase) {
  const ResourcePayloadStore store = TestProgramStore();
  for (const wchar_t* type : {L"firmware", L"Firmware", L"FIRMWARE", L"fIrMwArE"}) {
    EXPECT_NE(store.FindResource(type, FIRMWARE_IMAGE_ID), nullptr)
        << std::string(type, type + std::wcslen(type));
  }
  std::size_t rows = 0;
  const ResourcePayloadStore elsewhere(GetModuleHandleW(L"coredll.dll"), store.Checksums(&rows),
                                       rows);
  EXPECT_EQ(elsewhere.FindResource(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID), nullptr)
      << "the double's module carries no payload";
  const ResourcePayloadStore none = ProgramPayloadStore(nullptr);
  EXPECT_EQ(none.FindResource(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID), nullptr);
}

// The double reads a name and a type by the rule the emulator keeps: a name as filed, "#N" the
// number N within 16 bits; what it does not find leaves the reason in the last error.
TEST(WineResources, TheDoubleReadsNamesAndTypesByTheDevicesRule) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const LPCWSTR image = MAKEINTRESOURCEW(FIRMWARE_IMAGE_ID);
  const struct {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;  // 0: found
  } cases[] = {
      {image, L"FIRMWARE", 0},
      {L"#101", L"FIRMWARE", 0},
      {L"#00101", L"FIRMWARE", 0},
      {image, L"firmware", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {image, L"Firmware", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {image, L"#1", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"#65637", L"FIRMWARE", ERROR_RESOURCE_NAME_NOT_FOUND},  // 65536 + 101 does not wrap
      {L"#101x", L"FIRMWARE", ERROR_RESOURCE_NAME_NOT_FOUND},
      {L"101", L"FIRMWARE", ERROR_RESOURCE_NAME_NOT_FOUND},  // a name, and none is filed so
  };
  for (const auto& c : cases) {
    SetLastError(0);
    const HRSRC found = ::FindResourceW(module, c.name, c.type);
    EXPECT_EQ(found != nullptr, c.error == 0)
        << (IS_INTRESOURCE(c.name) ? std::string("a number")
                                   : std::string(c.name, c.name + std::wcslen(c.name)));
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST(WineResources, MissingEntryFailsAtTheFirstStep) {
  const ResourcePayloadStore store = TestProgramStore();
  EXPECT_EQ(store.FindResource(PAYLOAD_TYPE_FIRMWARE, 103), nullptr);
  EXPECT_EQ(store.FindResource(L"Firmwares", FIRMWARE_IMAGE_ID), nullptr);
  EXPECT_EQ(store.FindResource(PAYLOAD_TYPE_DRIVER, FIRMWARE_IMAGE_ID), nullptr);
  EXPECT_EQ(store.SizeofResource(nullptr), 0u);
  EXPECT_EQ(store.LoadResource(nullptr), nullptr);

  // The message, through the program's console (a pipe here).
  bool loaded = true;
  const std::string text = CapturedOutput([&] {
    WinCePlatform platform;
    PayloadBytes bytes{};
    loaded = LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, 107, &bytes);
  });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(text, "FindResource failed\n");
}

}  // namespace
}  // namespace fw::wince

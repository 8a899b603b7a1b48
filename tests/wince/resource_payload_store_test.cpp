// The payload as the device program carries it: resources FIRMWARE and DRIVER, found through
// the real resource calls, equal to the payload folder the build took them from.
#include "platform/wince/resource_payload_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/wince/wince_platform.h"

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

struct EntryCase {
  std::u16string_view typeName;  // as the updater asks: not the case the store files it in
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
  const ResourcePayloadStore& store = ProgramPayloadStore();
  ASSERT_EQ(store.Checksums().size(), 4u);
  for (const EntryCase& entry : cases) {
    SCOPED_TRACE(entry.file);
    const auto bytes = LoadPayloadEntry(platform, store, entry.typeName, entry.id);
    ASSERT_TRUE(bytes.has_value());
    const std::vector<std::uint8_t> file = HostFile(entry.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes->data, bytes->data + bytes->length), file);
    const std::u16string filed = entry.typeName == PAYLOAD_TYPE_FIRMWARE ? u"FIRMWARE" : u"DRIVER";
    const PayloadChecksum row =
        ChecksumOf(PayloadEntry{filed, entry.id, bytes->data, bytes->length});
    bool recorded = false;
    for (const PayloadChecksum& checksum : store.Checksums()) recorded |= checksum == row;
    EXPECT_TRUE(recorded) << "the build's record has no row for these bytes";
  }
}

TEST(WineResources, MissingEntryFailsAtTheFirstStep) {
  const ResourcePayloadStore& store = ProgramPayloadStore();
  EXPECT_EQ(store.FindResource(PAYLOAD_TYPE_FIRMWARE, 103), nullptr);
  EXPECT_EQ(store.FindResource(u"Firmwares", FIRMWARE_IMAGE_ID), nullptr);
  EXPECT_EQ(store.FindResource(PAYLOAD_TYPE_DRIVER, FIRMWARE_IMAGE_ID), nullptr);
  EXPECT_EQ(store.SizeofResource(nullptr), 0u);
  EXPECT_EQ(store.LoadResource(nullptr), nullptr);

  // The message, through the program's console (a pipe here).
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, nullptr, 4096));
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, write);
  WinCePlatform platform;
  const auto bytes = LoadPayloadEntry(platform, store, PAYLOAD_TYPE_DRIVER, 107);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(write);
  char text[128] = {};
  DWORD n = 0;
  ReadFile(read, text, sizeof text - 1, &n, nullptr);
  CloseHandle(read);
  EXPECT_FALSE(bytes.has_value());
  EXPECT_EQ(std::string(text, n), "FindResource failed\n");
}

}  // namespace
}  // namespace fw::wince

// The backend's contract under Wine: registry, files, processes and console through the real
// Win32 calls (the test double forwards them to Wine).
#include "platform/wince/wince_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/host/text.h"

namespace fw::wince {
namespace {

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A registry key of its own under HKEY_LOCAL_MACHINE, gone after the test.
class WineRegistry : public ::testing::Test {
 protected:
  static constexpr std::u16string_view ROOT_PATH = u"Software\\fwupdate-contract";
  void SetUp() override {
    ASSERT_EQ(platform.CreateRegistryKey(ROOT_LOCAL_MACHINE, ROOT_PATH, &root), REG_SUCCESS);
  }
  void TearDown() override {
    platform.CloseRegistryKey(root);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\fwupdate-contract");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\fwupdate-contract");
  }
  WinCePlatform platform;
  RegKey root = 0;
};

TEST_F(WineRegistry, SetQueryAndReopen) {
  RegKey key = 0;
  ASSERT_EQ(platform.CreateRegistryKey(root, u"NORFMD1", &key), REG_SUCCESS);
  const char16_t dll[] = u"\\norfmd1.dll";
  const std::uint32_t index = 2;
  EXPECT_EQ(platform.SetRegistryValue(key, u"Dll", REG_TYPE_TEXT, dll, sizeof dll), REG_SUCCESS);
  EXPECT_EQ(platform.SetRegistryValue(key, u"Index", REG_TYPE_NUMBER, &index, 4), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);

  // An existing key is opened, with its values.
  ASSERT_EQ(platform.CreateRegistryKey(root, u"NORFMD1", &key), REG_SUCCESS);
  char16_t text[260] = {};
  std::uint32_t type = 0;
  std::uint32_t bytes = 260;
  ASSERT_EQ(platform.QueryRegistryValue(key, u"Dll", &type, text, &bytes), REG_SUCCESS);
  EXPECT_EQ(type, REG_TYPE_TEXT);
  EXPECT_EQ(bytes, sizeof dll);
  EXPECT_EQ(std::u16string_view(text), u"\\norfmd1.dll");
  std::uint32_t number = 0;
  bytes = 4;
  ASSERT_EQ(platform.QueryRegistryValue(key, u"Index", &type, &number, &bytes), REG_SUCCESS);
  EXPECT_EQ(type, REG_TYPE_NUMBER);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(platform.FlushRegistryKey(key), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);

  // A name given as a view that is not terminated is read only as far as the view goes.
  const std::u16string_view longer = u"NORFMD1-and-more";
  ASSERT_EQ(platform.OpenRegistryKey(root, longer.substr(0, 7), &key), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);
}

TEST_F(WineRegistry, TooSmallBufferAndMissingNames) {
  const char16_t text[] = u"192.168.1.50";
  ASSERT_EQ(platform.SetRegistryValue(root, u"IpAddress", REG_TYPE_TEXT, text, sizeof text),
            REG_SUCCESS);
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  std::uint32_t bytes = sizeof buffer;
  EXPECT_EQ(platform.QueryRegistryValue(root, u"IpAddress", nullptr, buffer, &bytes),
            REG_ERROR_MORE_DATA);
  EXPECT_EQ(std::u16string_view(buffer, 4), u"xxxx") << "a value that does not fit stores nothing";
  bytes = sizeof buffer;
  EXPECT_EQ(platform.QueryRegistryValue(root, u"Missing", nullptr, buffer, &bytes),
            REG_ERROR_FILE_NOT_FOUND);
  RegKey key = 12345;
  EXPECT_EQ(platform.OpenRegistryKey(root, u"Missing", &key), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 12345u) << "a failed open leaves the key alone";
}

TEST_F(WineRegistry, EnumerateInOrderThenNoMoreItems) {
  // Wine enumerates values sorted by name, the device in the order they were made: made in name
  // order here, both agree.
  const std::vector<std::u16string> names = {u"Launch1", u"Launch2", u"Launch3"};
  for (const std::u16string& name : names) {
    const std::u16string value = u"\\windows\\" + name + u".exe";
    ASSERT_EQ(platform.SetRegistryValue(root, name, REG_TYPE_TEXT, value.c_str(),
                                        static_cast<std::uint32_t>((value.size() + 1) * 2)),
              REG_SUCCESS);
  }
  for (std::uint32_t index = 0; index < names.size(); ++index) {
    char16_t name[64] = {};
    char16_t data[260] = {};
    std::uint32_t nameChars = 64;
    std::uint32_t type = 0;
    std::uint32_t bytes = sizeof data;
    ASSERT_EQ(platform.EnumerateRegistryValue(root, index, name, &nameChars, &type, data, &bytes),
              REG_SUCCESS);
    EXPECT_EQ(std::u16string_view(name, nameChars), names[index]);
    EXPECT_EQ(std::u16string_view(data), u"\\windows\\" + names[index] + u".exe");
    EXPECT_EQ(type, REG_TYPE_TEXT);
  }
  char16_t name[64] = {};
  std::uint32_t nameChars = 64;
  std::uint32_t bytes = 0;
  EXPECT_EQ(platform.EnumerateRegistryValue(root, 3, name, &nameChars, nullptr, nullptr, &bytes),
            REG_ERROR_NO_MORE_ITEMS);
  // A name buffer without room for the name fails.
  nameChars = 4;
  bytes = 0;
  EXPECT_NE(platform.EnumerateRegistryValue(root, 0, name, &nameChars, nullptr, nullptr, &bytes),
            REG_SUCCESS);
}

TEST_F(WineRegistry, DeleteTakesTheWholeTree) {
  RegKey key = 0;
  ASSERT_EQ(platform.CreateRegistryKey(root, u"Parent\\Child\\Grandchild", &key), REG_SUCCESS);
  const std::uint32_t one = 1;
  ASSERT_EQ(platform.SetRegistryValue(key, u"Index", REG_TYPE_NUMBER, &one, 4), REG_SUCCESS);
  ASSERT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);
  EXPECT_EQ(platform.DeleteRegistryKey(root, u"Parent"), REG_SUCCESS);
  EXPECT_EQ(platform.OpenRegistryKey(root, u"Parent", &key), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform.FlushRegistryKey(root), REG_SUCCESS);
  EXPECT_NE(platform.DeleteRegistryKey(root, u"Parent"), REG_SUCCESS);
}

// The device manager through the backend, answered by the test double: a driver key of its own
// whose module is a file every Wine prefix has, on drive C: as the device's root.
class WineDevices : public ::testing::Test {
 protected:
  static constexpr std::u16string_view KEY = u"Drivers\\BuiltIn\\FwContract";
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, savedFolder);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    RegKey key = 0;
    ASSERT_EQ(platform.CreateRegistryKey(ROOT_LOCAL_MACHINE, KEY, &key), REG_SUCCESS);
    const char16_t dll[] = u"\\windows\\system32\\kernel32.dll";
    const char16_t prefix[] = u"TST";
    const std::uint32_t index = 7;
    ASSERT_EQ(platform.SetRegistryValue(key, u"Dll", REG_TYPE_TEXT, dll, sizeof dll), REG_SUCCESS);
    ASSERT_EQ(platform.SetRegistryValue(key, u"Prefix", REG_TYPE_TEXT, prefix, sizeof prefix),
              REG_SUCCESS);
    ASSERT_EQ(platform.SetRegistryValue(key, u"Index", REG_TYPE_NUMBER, &index, 4), REG_SUCCESS);
    platform.CloseRegistryKey(key);
  }
  void TearDown() override {
    platform.DeleteRegistryKey(ROOT_LOCAL_MACHINE, KEY);
    SetCurrentDirectoryW(savedFolder);
  }
  // The device handles of the loaded devices named name, walking all devices.
  std::vector<std::uint32_t> Find(std::u16string_view name) {
    std::vector<std::uint32_t> found;
    DeviceInfoRecord record{};
    record.size = DEVICE_INFO_RECORD_SIZE;
    const Handle search = platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record);
    if (search == 0) return found;
    do {
      if (TerminatedText(record.legacyName, 6) == name) found.push_back(record.device);
    } while (platform.NextDeviceInSearch(search, &record) != 0);
    EXPECT_EQ(platform.EndDeviceSearch(search), 1);
    return found;
  }
  WinCePlatform platform;
  wchar_t savedFolder[MAX_PATH] = {};
};

TEST_F(WineDevices, LoadFindOpenUnload) {
  const std::uint32_t device = platform.LoadDeviceDriver(KEY, 0);
  ASSERT_NE(device, 0u);
  EXPECT_EQ(platform.LoadDeviceDriver(KEY, 0), 0u) << "the name TST7: is taken";
  EXPECT_EQ(Find(u"TST7:"), std::vector<std::uint32_t>{device});

  const Handle open = platform.OpenFileOrDevice(u"TST7:", ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                                CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
  ASSERT_NE(open, INVALID_HANDLE);
  std::uint32_t size = 0;
  EXPECT_EQ(platform.ControlDevice(open, 240, nullptr, 0, &size, 4, nullptr), 0)
      << "only the flash driver serves the flash requests";
  EXPECT_EQ(platform.CloseObject(open), 1);

  EXPECT_EQ(platform.UnloadDeviceDriver(device), 1);
  EXPECT_EQ(platform.UnloadDeviceDriver(device), 0);
  EXPECT_TRUE(Find(u"TST7:").empty());
  EXPECT_EQ(platform.OpenFileOrDevice(u"TST7:", ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                      CREATION_OPEN_EXISTING, ATTRIBUTE_NONE),
            INVALID_HANDLE);
}

TEST_F(WineDevices, RecordOfTheWrongSizeAndMissingStores) {
  ASSERT_NE(platform.LoadDeviceDriver(KEY, 0), 0u);
  DeviceInfoRecord record{};
  record.size = DEVICE_INFO_RECORD_SIZE - 4;
  EXPECT_EQ(platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, u"*", &record), 0);
  const std::vector<std::uint32_t> found = Find(u"TST7:");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(platform.UnloadDeviceDriver(found[0]), 1);
  // This double's device has no stores.
  EXPECT_EQ(platform.OpenStorageStore(u"DSK1:"), INVALID_HANDLE);
}

// Files in a folder of their own under Wine's temporary folder.
class WineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + L"fwupdate-files-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    path = U16(folder + L"\\norfmd1.dll");
  }
  void TearDown() override {
    SetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));
    RemoveDirectoryW(folder.c_str());
  }
  void Write(std::string_view bytes, std::uint32_t attributes) {
    const Handle file =
        platform.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, attributes);
    ASSERT_NE(file, INVALID_HANDLE);
    std::uint32_t written = 12345;
    EXPECT_EQ(platform.WriteToFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                   &written),
              1);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(platform.CloseObject(file), 1);
  }
  std::string Read() {
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), 4096, &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
  WinCePlatform platform;
  std::wstring folder;
  std::u16string path;
};

TEST_F(WineFiles, AlwaysCreateReplacesAndCountsWhatItWrote) {
  Write("a module of some length", ATTRIBUTE_NONE);
  Write("short", ATTRIBUTE_NONE);
  EXPECT_EQ(Read(), "short");
}

TEST_F(WineFiles, HiddenAttributeAndRemoval) {
  Write("module", ATTRIBUTE_HIDDEN);
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(platform.RemoveFile(path), 1);
  EXPECT_EQ(Read(), "(missing)");
  EXPECT_EQ(platform.RemoveFile(path), 0);
  EXPECT_EQ(platform.OpenFileOrDevice(path, ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                      CREATION_OPEN_EXISTING, ATTRIBUTE_NONE),
            INVALID_HANDLE);
}

TEST(WineProcesses, RunningThenItsExitCode) {
  WinCePlatform platform;
  const std::u16string program = U16(ProgramFolder() + L"exit_later.exe");
  Handle process = INVALID_HANDLE;
  ASSERT_EQ(platform.StartProgram(program, u"7", PROCESS_NEW_CONSOLE, &process), 1);
  std::uint32_t code = 0;
  ASSERT_EQ(platform.QueryExitCode(process, &code), 1);
  EXPECT_EQ(code, EXIT_CODE_STILL_ACTIVE);
  for (int polls = 0; polls < 200 && code == EXIT_CODE_STILL_ACTIVE; ++polls) {
    platform.Pause(50);
    ASSERT_EQ(platform.QueryExitCode(process, &code), 1);
  }
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(platform.CloseObject(process), 1);
}

TEST(WineProcesses, MissingProgramFails) {
  WinCePlatform platform;
  Handle process = 4242;
  EXPECT_EQ(platform.StartProgram(U16(ProgramFolder() + L"no-such-program.exe"), u"1", 0, &process),
            0);
  EXPECT_EQ(process, 4242) << "a failed start leaves the handle alone";
}

// The console on pipes, as the tests run it: Wine's console calls refuse a pipe, so this is the
// stream fallback, which the device's console also accepts.
class WineConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    savedIn = GetStdHandle(STD_INPUT_HANDLE);
    savedOut = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  void TearDown() override {
    SetStdHandle(STD_INPUT_HANDLE, savedIn);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
  }
  // Everything printed by print, as bytes.
  template <typename Print>
  std::string Output(Print print) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
    SetStdHandle(STD_OUTPUT_HANDLE, write);
    print();
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    CloseHandle(write);
    std::string bytes;
    char buffer[512];
    DWORD n = 0;
    while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(read);
    return bytes;
  }
  // Standard input from a pipe that holds bytes and then ends.
  HANDLE Input(std::string_view bytes) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
    DWORD n = 0;
    WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(write);
    SetStdHandle(STD_INPUT_HANDLE, read);
    return read;
  }
  HANDLE savedIn = nullptr;
  HANDLE savedOut = nullptr;
};

TEST_F(WineConsole, WideAndEightBitTextByteForByte) {
  WinCePlatform platform;
  const std::string bytes = Output([&] {
    platform.ConsolePrint(std::u16string_view(u"\tVerify  50%\r\u00fc\u20ac\n"));
    platform.ConsolePrint(std::string_view("Model: VX\xfc\n"));
    platform.ConsolePrint(std::u16string_view(u""));
  });
  EXPECT_EQ(bytes, "\tVerify  50%\r\xc3\xbc\xe2\x82\xac\nModel: VX\xc3\xbc\n");
}

TEST_F(WineConsole, InputThenEndOfInput) {
  WinCePlatform platform;
  const HANDLE pipe = Input("y\xc3\xa9\xff\xf0\x9f\x98\x80\n");
  const std::vector<std::int32_t> expected = {
      u'y', 0xE9, 0xFFFD, 0xD83D, 0xDE00, u'\n', CONSOLE_END_OF_INPUT, CONSOLE_END_OF_INPUT};
  std::vector<std::int32_t> read;
  for (std::size_t i = 0; i < expected.size(); ++i) read.push_back(platform.ConsoleReadChar());
  EXPECT_EQ(read, expected);
  CloseHandle(pipe);
}

}  // namespace
}  // namespace fw::wince

// The backend's contract under Wine: registry, files, processes and console through the real
// Win32 calls (the test double forwards them to Wine, or is as strict as the device where Wine is
// not).
#include "platform/wince/wince_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/wince/redirected_stdio.h"

namespace fw::wince {
namespace {

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// A small file's bytes, read past the backend; "(missing)" when it cannot be opened.
std::string FileBytes(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), 4096, &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}

// A registry key of its own under HKEY_LOCAL_MACHINE, gone after the test.
class WineRegistry : public ::testing::Test {
 protected:
  static constexpr std::wstring_view ROOT_PATH = L"Software\\fwupdate-contract";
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
  ASSERT_EQ(platform.CreateRegistryKey(root, L"NORFMD1", &key), REG_SUCCESS);
  const wchar_t dll[] = L"\\norfmd1.dll";
  const std::uint32_t index = 2;
  EXPECT_EQ(platform.SetRegistryValue(key, L"Dll", REG_TYPE_TEXT, dll, sizeof dll), REG_SUCCESS);
  EXPECT_EQ(platform.SetRegistryValue(key, L"Index", REG_TYPE_NUMBER, &index, 4), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);

  // An existing key is opened, with its values.
  ASSERT_EQ(platform.CreateRegistryKey(root, L"NORFMD1", &key), REG_SUCCESS);
  wchar_t text[260] = {};
  std::uint32_t type = 0;
  std::uint32_t bytes = 260;
  ASSERT_EQ(platform.QueryRegistryValue(key, L"Dll", &type, text, &bytes), REG_SUCCESS);
  EXPECT_EQ(type, REG_TYPE_TEXT);
  EXPECT_EQ(bytes, sizeof dll);
  EXPECT_EQ(std::wstring_view(text), L"\\norfmd1.dll");
  std::uint32_t number = 0;
  bytes = 4;
  ASSERT_EQ(platform.QueryRegistryValue(key, L"Index", &type, &number, &bytes), REG_SUCCESS);
  EXPECT_EQ(type, REG_TYPE_NUMBER);
  EXPECT_EQ(number, 2u);
  EXPECT_EQ(platform.FlushRegistryKey(key), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);

  // A name given as a view that is not terminated is read only as far as the view goes.
  const std::wstring_view longer = L"NORFMD1-and-more";
  ASSERT_EQ(platform.OpenRegistryKey(root, longer.substr(0, 7), &key), REG_SUCCESS);
  EXPECT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);
}

TEST_F(WineRegistry, TooSmallBufferAndMissingNames) {
  const wchar_t text[] = L"192.168.1.50";
  ASSERT_EQ(platform.SetRegistryValue(root, L"IpAddress", REG_TYPE_TEXT, text, sizeof text),
            REG_SUCCESS);
  wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
  std::uint32_t bytes = sizeof buffer;
  EXPECT_EQ(platform.QueryRegistryValue(root, L"IpAddress", nullptr, buffer, &bytes),
            REG_ERROR_MORE_DATA);
  EXPECT_EQ(std::wstring_view(buffer, 4), L"xxxx") << "a value that does not fit stores nothing";
  bytes = sizeof buffer;
  EXPECT_EQ(platform.QueryRegistryValue(root, L"Missing", nullptr, buffer, &bytes),
            REG_ERROR_FILE_NOT_FOUND);
  RegKey key = 12345;
  EXPECT_EQ(platform.OpenRegistryKey(root, L"Missing", &key), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 12345u) << "a failed open leaves the key alone";
}

TEST_F(WineRegistry, EnumerateInOrderThenNoMoreItems) {
  // Wine enumerates values sorted by name, the device in the order they were made: made in name
  // order here, both agree.
  const std::vector<std::wstring> names = {L"Launch1", L"Launch2", L"Launch3"};
  for (const std::wstring& name : names) {
    const std::wstring value = L"\\windows\\" + name + L".exe";
    ASSERT_EQ(platform.SetRegistryValue(root, name, REG_TYPE_TEXT, value.c_str(),
                                        static_cast<std::uint32_t>((value.size() + 1) * 2)),
              REG_SUCCESS);
  }
  for (std::uint32_t index = 0; index < names.size(); ++index) {
    wchar_t name[64] = {};
    wchar_t data[260] = {};
    std::uint32_t nameChars = 64;
    std::uint32_t type = 0;
    std::uint32_t bytes = sizeof data;
    ASSERT_EQ(platform.EnumerateRegistryValue(root, index, name, &nameChars, &type, data, &bytes),
              REG_SUCCESS);
    EXPECT_EQ(std::wstring_view(name, nameChars), names[index]);
    EXPECT_EQ(std::wstring_view(data), L"\\windows\\" + names[index] + L".exe");
    EXPECT_EQ(type, REG_TYPE_TEXT);
  }
  wchar_t name[64] = {};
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
  ASSERT_EQ(platform.CreateRegistryKey(root, L"Parent\\Child\\Grandchild", &key), REG_SUCCESS);
  const std::uint32_t one = 1;
  ASSERT_EQ(platform.SetRegistryValue(key, L"Index", REG_TYPE_NUMBER, &one, 4), REG_SUCCESS);
  ASSERT_EQ(platform.CloseRegistryKey(key), REG_SUCCESS);
  EXPECT_EQ(platform.DeleteRegistryKey(root, L"Parent"), REG_SUCCESS);
  EXPECT_EQ(platform.OpenRegistryKey(root, L"Parent", &key), REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform.FlushRegistryKey(root), REG_SUCCESS);
  EXPECT_NE(platform.DeleteRegistryKey(root, L"Parent"), REG_SUCCESS);
}

// The device manager through the backend, answered by the test double: a driver key of its own
// whose module is a file of its own, on drive C: as the device's root.
class WineDevices : public ::testing::Test {
 protected:
  static constexpr std::wstring_view KEY = L"Drivers\\BuiltIn\\FwContract";
  static constexpr const wchar_t* MODULE = L"\\fwcontract-tst7.dll";
  static constexpr std::string_view MODULE_BYTES = "MZ a module of the contract tests";
  static constexpr const wchar_t* MOVED = L"\\fwcontract-moved.dll";
  // A flash driver instance of the contract tests' own, and the shared-lock library it imports.
  static constexpr std::wstring_view FLASH_KEY = L"Drivers\\BuiltIn\\FwContractNor";
  static constexpr const wchar_t* LOCK_MODULE = L"\\fsdcs.dll";
  void SetUp() override {
    GetCurrentDirectoryW(MAX_PATH, savedFolder);
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\"));
    ASSERT_TRUE(WriteModule(MODULE));
    WriteDriverKey(KEY, L"TST", 7);
  }
  void TearDown() override {
    // A test that stopped early leaves no device behind for the next.
    for (const wchar_t* name : {L"TST7:", L"NOR1:"}) {
      for (const std::uint32_t device : Find(name)) platform.UnloadDeviceDriver(device);
    }
    platform.DeleteRegistryKey(ROOT_LOCAL_MACHINE, KEY);
    platform.DeleteRegistryKey(ROOT_LOCAL_MACHINE, FLASH_KEY);
    for (const wchar_t* file : {MODULE, MOVED, LOCK_MODULE}) {
      DeleteFileW(file);
    }
    SetCurrentDirectoryW(savedFolder);
  }
  void WriteDriverKey(std::wstring_view path, const wchar_t* prefix, std::uint32_t index) {
    RegKey key = 0;
    ASSERT_EQ(platform.CreateRegistryKey(ROOT_LOCAL_MACHINE, path, &key), REG_SUCCESS);
    const std::wstring dll(MODULE);
    ASSERT_EQ(platform.SetRegistryValue(key, L"Dll", REG_TYPE_TEXT, dll.c_str(),
                                        static_cast<std::uint32_t>((dll.size() + 1) * 2)),
              REG_SUCCESS);
    ASSERT_EQ(platform.SetRegistryValue(key, L"Prefix", REG_TYPE_TEXT, prefix,
                                        static_cast<std::uint32_t>((wcslen(prefix) + 1) * 2)),
              REG_SUCCESS);
    ASSERT_EQ(platform.SetRegistryValue(key, L"Index", REG_TYPE_NUMBER, &index, 4), REG_SUCCESS);
    platform.CloseRegistryKey(key);
  }
  bool WriteModule(std::wstring_view name) {
    const HANDLE file = CreateFileW(std::wstring(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, MODULE_BYTES.data(), static_cast<DWORD>(MODULE_BYTES.size()),
                              &written, nullptr);
    CloseHandle(file);
    return ok && written == MODULE_BYTES.size();
  }
  // The device handles of the loaded devices named name, walking all devices.
  std::vector<std::uint32_t> Find(std::wstring_view name) {
    std::vector<std::uint32_t> found;
    DeviceInfoRecord record{};
    record.size = DEVICE_INFO_RECORD_SIZE;
    const Handle search = platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, L"*", &record);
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
  EXPECT_EQ(Find(L"TST7:"), std::vector<std::uint32_t>{device});

  const Handle open = platform.OpenFileOrDevice(L"TST7:", ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                                CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
  ASSERT_NE(open, INVALID_HANDLE);
  std::uint32_t size = 0;
  EXPECT_EQ(platform.ControlDevice(open, 240, nullptr, 0, &size, 4, nullptr), 0)
      << "only the flash driver serves the flash requests";
  EXPECT_EQ(platform.CloseObject(open), 1);

  EXPECT_EQ(platform.UnloadDeviceDriver(device), 1);
  EXPECT_EQ(platform.UnloadDeviceDriver(device), 0);
  EXPECT_TRUE(Find(L"TST7:").empty());
  EXPECT_EQ(platform.OpenFileOrDevice(L"TST7:", ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                      CREATION_OPEN_EXISTING, ATTRIBUTE_NONE),
            INVALID_HANDLE);
}

// The device's loader holds a loaded driver's module file: it cannot be written, removed or
// moved until the driver is unloaded (an interrupted run leaves its drivers loaded).
TEST_F(WineDevices, ALoadedDriversModuleFileIsInUse) {
  const std::uint32_t device = platform.LoadDeviceDriver(KEY, 0);
  ASSERT_NE(device, 0u);
  const std::wstring names[] = {std::wstring(MODULE), L"\\FWCONTRACT-TST7.DLL",
                                L"C:\\fwcontract-tst7.dll"};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(
        platform.OpenFileOrDevice(name, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_NONE),
        INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(platform.RemoveFile(name), 0);
    EXPECT_EQ(platform.RenameFile(name, MOVED), 0);
  }
  EXPECT_EQ(FileBytes(MODULE), MODULE_BYTES) << "the refused calls left the module as it was";

  ASSERT_EQ(platform.UnloadDeviceDriver(device), 1);
  const Handle file =
      platform.OpenFileOrDevice(MODULE, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_NONE);
  ASSERT_NE(file, INVALID_HANDLE) << "an unloaded driver's module is a file like any other";
  EXPECT_EQ(platform.CloseObject(file), 1);
  EXPECT_EQ(platform.RemoveFile(MODULE), 1);
}

// The flash driver holds the shared-lock library it imports as well, for as long as it is loaded.
TEST_F(WineDevices, AFlashDriverHoldsItsSharedLockLibrary) {
  ASSERT_TRUE(WriteModule(LOCK_MODULE));
  WriteDriverKey(FLASH_KEY, L"NOR", 1);
  const std::uint32_t device = platform.LoadDeviceDriver(FLASH_KEY, 0);
  ASSERT_NE(device, 0u);
  EXPECT_EQ(platform.OpenFileOrDevice(LOCK_MODULE, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS,
                                      ATTRIBUTE_NONE),
            INVALID_HANDLE);
  EXPECT_EQ(platform.RemoveFile(LOCK_MODULE), 0);
  ASSERT_EQ(platform.UnloadDeviceDriver(device), 1);
  EXPECT_EQ(platform.RemoveFile(LOCK_MODULE), 1);
}

TEST_F(WineDevices, RecordOfTheWrongSize) {
  ASSERT_NE(platform.LoadDeviceDriver(KEY, 0), 0u);
  DeviceInfoRecord record{};
  record.size = DEVICE_INFO_RECORD_SIZE - 4;
  EXPECT_EQ(platform.BeginDeviceSearch(DEVICE_SEARCH_BY_NAME, L"*", &record), 0);
  const std::vector<std::uint32_t> found = Find(L"TST7:");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(platform.UnloadDeviceDriver(found[0]), 1);
}

// The storage manager, through the test-only storeapi library to the double, whose device (the
// build's contract-device folder) has the one store DSK1:.
TEST(WineDevicesStores, OpenDismountClose) {
  WinCePlatform platform;
  const Handle store = platform.OpenStorageStore(L"dsk1:");
  ASSERT_NE(store, INVALID_HANDLE) << "store names are found without regard to case";
  EXPECT_EQ(platform.DismountStorageStore(store), 1);
  EXPECT_EQ(platform.DismountStorageStore(store), 0) << "a store is dismounted once";
  EXPECT_EQ(platform.CloseObject(store), 1);
  EXPECT_EQ(platform.OpenStorageStore(L"DSK2:"), INVALID_HANDLE);
  EXPECT_EQ(platform.OpenStorageStore(L"DSK1:\u00e9"), INVALID_HANDLE);
}

// Files in a folder of their own under Wine's temporary folder.
class WineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder = std::wstring(temp) + L"fwupdate-files-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    path = folder + L"\\norfmd1.dll";
  }
  void TearDown() override {
    for (const wchar_t* name : {L"\\norfmd1.dll", L"\\lan1", L"\\lan1.new", L"\\lan2"}) {
      const std::wstring file = folder + name;
      SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(folder.c_str());
  }
  void Write(const std::wstring& file, std::string_view bytes, std::uint32_t attributes) {
    const Handle opened =
        platform.OpenFileOrDevice(file, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, attributes);
    ASSERT_NE(opened, INVALID_HANDLE);
    std::uint32_t written = 12345;
    EXPECT_EQ(platform.WriteToFile(opened, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                                   &written),
              1);
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(platform.CloseObject(opened), 1);
  }
  void Write(std::string_view bytes, std::uint32_t attributes) { Write(path, bytes, attributes); }
  std::string Read() { return FileBytes(path); }
  WinCePlatform platform;
  std::wstring folder;
  std::wstring path;
};

TEST_F(WineFiles, AlwaysCreateReplacesAndCountsWhatItWrote) {
  Write("a module of some length", ATTRIBUTE_NONE);
  Write("short", ATTRIBUTE_NONE);
  EXPECT_EQ(Read(), "short");
}

TEST_F(WineFiles, HiddenAttributeAndRemoval) {
  Write("module", ATTRIBUTE_HIDDEN);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(platform.RemoveFile(path), 1);
  EXPECT_EQ(Read(), "(missing)");
  EXPECT_EQ(platform.RemoveFile(path), 0);
  EXPECT_EQ(platform.OpenFileOrDevice(path, ACCESS_READ | ACCESS_WRITE, SHARE_NONE,
                                      CREATION_OPEN_EXISTING, ATTRIBUTE_NONE),
            INVALID_HANDLE);
}

// A flush asks for write access, as the device's reference page says; the flushed bytes are the
// file's.
TEST_F(WineFiles, FlushWantsAFileOpenForWriting) {
  const Handle written =
      platform.OpenFileOrDevice(path, ACCESS_WRITE, SHARE_NONE, CREATION_ALWAYS, ATTRIBUTE_NONE);
  ASSERT_NE(written, INVALID_HANDLE);
  std::uint32_t count = 0;
  ASSERT_EQ(platform.WriteToFile(written, "module", 6, &count), 1);
  EXPECT_EQ(platform.FlushFile(written), 1);
  EXPECT_EQ(platform.CloseObject(written), 1);
  EXPECT_EQ(Read(), "module");

  const Handle read = platform.OpenFileOrDevice(path, ACCESS_READ, SHARE_NONE,
                                                CREATION_OPEN_EXISTING, ATTRIBUTE_NONE);
  ASSERT_NE(read, INVALID_HANDLE);
  EXPECT_EQ(platform.FlushFile(read), 0) << "open for reading only";
  EXPECT_EQ(platform.CloseObject(read), 1);
}

// A move takes the file to a free name whole; onto a taken name, or from a missing one, it fails
// and leaves every file as it was.
TEST_F(WineFiles, RenameMovesToAFreeNameOnly) {
  const std::wstring fresh = folder + L"\\lan1.new";
  const std::wstring settled = folder + L"\\lan1";
  Write(fresh, "IpAddress=10.0.0.2\r\n", ATTRIBUTE_NONE);
  EXPECT_EQ(platform.RenameFile(fresh, settled), 1);
  EXPECT_EQ(FileBytes(fresh), "(missing)");
  EXPECT_EQ(FileBytes(settled), "IpAddress=10.0.0.2\r\n");

  Write(fresh, "IpAddress=10.0.0.3\r\n", ATTRIBUTE_NONE);
  EXPECT_EQ(platform.RenameFile(fresh, settled), 0);
  EXPECT_EQ(FileBytes(fresh), "IpAddress=10.0.0.3\r\n");
  EXPECT_EQ(FileBytes(settled), "IpAddress=10.0.0.2\r\n");

  const std::wstring other = folder + L"\\lan2";
  EXPECT_EQ(platform.RenameFile(folder + L"\\missing", other), 0);
  EXPECT_EQ(FileBytes(other), "(missing)");
}

TEST(WineProcesses, RunningThenItsExitCode) {
  WinCePlatform platform;
  const std::wstring program = ProgramFolder() + L"exit_later.exe";
  Handle process = INVALID_HANDLE;
  ASSERT_EQ(platform.StartProgram(program, L"7", PROCESS_NEW_CONSOLE, &process), 1);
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
  EXPECT_EQ(platform.StartProgram(ProgramFolder() + L"no-such-program.exe", L"1", 0, &process), 0);
  EXPECT_EQ(process, 4242) << "a failed start leaves the handle alone";
}

// The console on the C library's standard streams, redirected to pipes as the whole runs have
// them. The pipes start in text mode: the bytes come out as written only because the console
// puts its streams in binary mode, and they are there at once only because it flushes.
TEST(WineConsole, WideAndEightBitTextByteForByte) {
  const std::string bytes = CapturedOutput([] {
    WinCePlatform platform;
    platform.ConsolePrint(TextView(L"\tVerify  50%\r\u00fc\u20ac\n"));
    platform.ConsolePrint(ByteTextView("Model: VX\xfc\n"));
    platform.ConsolePrint(TextView(L""));
  });
  EXPECT_EQ(bytes, "\tVerify  50%\r\xc3\xbc\xe2\x82\xac\nModel: VX\xc3\xbc\n");
}

TEST(WineConsole, InputByteForByteThenEndOfInput) {
  // CR LF stays two characters and Ctrl-Z (0x1A) is a character, not the end of the input.
  const InputFrom input("y\xc3\xa9\xff\xf0\x9f\x98\x80\r\n\x1az");
  WinCePlatform platform;
  const std::vector<std::int32_t> expected = {L'y',
                                              0xE9,
                                              0xFFFD,
                                              0xD83D,
                                              0xDE00,
                                              L'\r',
                                              L'\n',
                                              0x1A,
                                              L'z',
                                              CONSOLE_END_OF_INPUT,
                                              CONSOLE_END_OF_INPUT};
  std::vector<std::int32_t> read;
  for (std::size_t i = 0; i < expected.size(); ++i) read.push_back(platform.ConsoleReadChar());
  EXPECT_EQ(read, expected);
}

}  // namespace
}  // namespace fw::wince

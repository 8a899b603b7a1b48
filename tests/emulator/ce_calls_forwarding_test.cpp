// Each CE call as the program makes it: its registers and stack words over a small guest, the
// simulated device's call it becomes, what comes back into the program's buffers, and the bad
// pointers and handles the device would not forgive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "emulator/ce_calls.h"
#include "tests/emulator/c_runtime_fixture.h"
#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::emulator {
namespace {

using crt_test::DATA;
using crt_test::READ_ONLY;
using crt_test::STACK;
using crt_test::UNMAPPED;

// Drives the CE system calls as a guest program would, by import name with guest addresses and
// handles, and checks both sides of each call. CeCalls adds its handlers to the guest's import
// table; a call looks up its handler, which reads the arguments from registers and stack, turns
// the request into a call on the simulated device's platform and writes the answer back to guest
// memory. The tests then compare the returned word, the guest's bytes and the device's call log,
// whose newest entry LastCall gives. Refused pointers must leave both the log and the memory as
// they were.
constexpr std::uint32_t LOCAL_MACHINE = 0x80000002u;
// The first address past the data region. A buffer placed a few bytes below it starts in writable
// memory and ends outside it.
constexpr std::uint32_t DATA_END = DATA + 4 * PAGE_SIZE;
// The name the store handlers are registered under. Lookups must use the same name, because the
// import table is searched by library as well as by function.
const std::string STORE_LIBRARY = "STORE.dll";

// The program's module: resource 7 of type FIRMWARE, and resource 7 of type 10.
constexpr std::uint32_t MODULE_BASE = 0x400000;
// Resource handles are the addresses of the entries: FindResourceW returns one, and LoadResource
// and SizeofResource take it back.
constexpr std::uint32_t RESOURCE_ENTRY = 0x401000;
constexpr std::uint32_t RESOURCE_DATA = 0x401010;

// Both resources have id 7, so a lookup that ignored the type would find the wrong one. Their
// entries are 16 bytes apart and the second one's data starts where the 300 bytes of the first
// end, so each answer can be told from the other.
GuestModule Module() {
  GuestModule module;
  module.base = MODULE_BASE;
  module.resources.push_back({true, 0, u"FIRMWARE", 7, RESOURCE_ENTRY, RESOURCE_DATA, 300});
  module.resources.push_back({false, 10, {}, 7, RESOURCE_ENTRY + 16, RESOURCE_DATA + 300, 12});
  return module;
}

// Joins a simulated device, a guest memory with its import table, and the CE handlers between
// them. GoogleTest builds a new fixture for each test, so handles, files and the call log start
// afresh. The order of the members matters: ce is constructed from device.platform() and must
// therefore be declared after device.
class CeCallsForwardingTest : public ::testing::Test {
 protected:
  CeCallsForwardingTest() : ce(device.platform(), Module()) {
    ce.AddTo(guest.table, STORE_LIBRARY);
  }

  // The import of library called with args from an explicit stack pointer.
  CallOutcome CallAt(const std::string& library, const std::string& name,
                     const std::vector<std::uint32_t>& args, std::uint32_t sp) {
    // The lookup needs the exact library and name. An unknown import comes back as a fault with
    // its own text, so the caller's expectation fails with a readable message instead of a null
    // pointer being called.
    const ImportHandler* handler = guest.table.Find(library, name);
    if (handler == nullptr) return CallOutcome::Fault("no handler for " + name);
    std::uint32_t registers[4] = {};
    // The first four arguments travel in registers and the unused registers stay zero. Further
    // arguments are not stored on the stack here, so a caller of this helper gets whatever the
    // memory at sp holds for argument 5 and up.
    for (std::size_t i = 0; i < args.size() && i < 4; ++i) registers[i] = args[i];
    GuestCall call(name, guest.memory, registers, sp);
    return (*handler)(call);
  }
  // An unreadable address reads as 0, the same as a word that holds 0, so this suits only
  // addresses the test has placed itself.
  std::uint32_t Word(std::uint32_t address) { return guest.memory.ReadU32(address).value_or(0); }
  void SetWord(std::uint32_t address, std::uint32_t value) {
    // ASSERT_TRUE returns from this helper only. The failure is recorded, but the calling test
    // runs on with the old word.
    ASSERT_TRUE(guest.memory.WriteU32(address, value));
  }
  // A key created under HKEY_LOCAL_MACHINE, its handle as the program holds it.
  std::uint32_t CreateKey(std::u16string_view path) {
    // The handle's place starts as zero, so if the create fails without writing, the caller gets
    // 0. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    const std::uint32_t keyAt = guest.PlaceBytes(std::string(4, '\0'));
    EXPECT_EQ(guest.Returned("RegCreateKeyExW",
                             {LOCAL_MACHINE, guest.PlaceWide(path), 0, 0, 0, 0, 0, keyAt, 0}),
              0u);
    return Word(keyAt);
  }
  // The newest entry of the device's log, which must not be empty. A guest call refused before it
  // reaches the platform adds no entry, so this would then still show the call before it.
  const sim::SimCall& LastCall() const { return device.calls().back(); }

  test::TestDevice device;
  crt_test::CRuntimeGuest guest;
  // Declared last because its constructor takes the platform out of device.
  CeCalls ce;
};

// Every pointer a call reads or writes that the device would not take: the program's fault,
// with no platform call made for it and nothing written.
TEST_F(CeCallsForwardingTest, ABadPointerIsTheProgramsFaultAndReachesNoPlatformCall) {
  const std::uint32_t path = guest.PlaceWide(u"SOFTWARE\\Test");
  const std::uint32_t key = CreateKey(u"SOFTWARE\\Test");
  const std::uint32_t word = guest.PlaceBytes(std::string(4, '\0'));
  // Four units of a string with no terminator before the region's end.
  const std::uint32_t unended = DATA_END - 8;
  std::memcpy(guest.memory.Load(unended, 8), u"ABCD", 8);
  // Two pages in, which keeps it clear of the strings placed from the start of the region and of
  // the unended string at its end.
  const std::uint32_t room = DATA + 2 * PAGE_SIZE;  // a page of room the calls may write
  // A 4-byte word here has two bytes inside the region and two outside, so a check of the first
  // byte alone would let it through.
  const std::string across = GuestHex(DATA_END - 2);
  const std::string ro = GuestHex(READ_ONLY);
  const std::string un = GuestHex(UNMAPPED);
  // The one word serves as the size in several cases. RegQueryValueExW takes it as 16 bytes, while
  // RegEnumValueW takes it as 16 characters for the name, which is why that message speaks of 32
  // bytes.
  SetWord(word, 16);

  // Each case has one bad pointer and otherwise usable ones, so the message shows which argument
  // was refused. Handles such as 5 were never opened: the pointers have to be checked before the
  // platform gets to judge the handle. Buffers near the end fit in part only, as with the device
  // record of 1584 bytes that has 1000 bytes left.
  const crt_test::FaultCase cases[] = {
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, UNMAPPED, 0, 0, word},
       "RegOpenKeyExW was passed a key path at " + un + ", where it cannot read"},
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, 0, 0, 0, word},
       "RegOpenKeyExW was passed a key path at 0x00000000, where it cannot read"},
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, unended, 0, 0, word},
       "RegOpenKeyExW was passed a key path at " + GuestHex(unended) +
           " that runs out of readable memory at " + GuestHex(DATA_END)},
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, path, 0, 0, READ_ONLY},
       "RegOpenKeyExW was passed the opened key's place at " + ro +
           ", where it cannot write a word"},
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, path, 0, 0, DATA_END - 2},
       "RegOpenKeyExW was passed the opened key's place at " + across +
           ", where it cannot write a word"},
      {"RegOpenKeyExW",
       {LOCAL_MACHINE, path, 0, 0, 0},
       "RegOpenKeyExW was passed the opened key's place at 0x00000000, where it cannot write a "
       "word"},
      {"RegCreateKeyExW",
       {LOCAL_MACHINE, path, 0, 0, 0, 0, 0, UNMAPPED, 0},
       "RegCreateKeyExW was passed the created key's place at " + un +
           ", where it cannot write a word"},
      {"RegCreateKeyExW",
       {LOCAL_MACHINE, path, 0, 0, 0, 0, 0, 0, 0},
       "RegCreateKeyExW was passed the created key's place at 0x00000000, where it cannot write a "
       "word"},
      {"RegQueryValueExW",
       {key, UNMAPPED, 0, 0, room, word},
       "RegQueryValueExW was passed a value name at " + un + ", where it cannot read"},
      {"RegQueryValueExW",
       {key, 0, 0, READ_ONLY, room, word},
       "RegQueryValueExW was passed the value type's place at " + ro +
           ", where it cannot write a word"},
      {"RegQueryValueExW",
       {key, 0, 0, 0, room, UNMAPPED},
       "RegQueryValueExW was passed the value size's place at " + un +
           ", where it cannot write a word"},
      {"RegQueryValueExW",
       {key, 0, 0, 0, READ_ONLY, word},
       "RegQueryValueExW was passed a value buffer of 16 bytes at " + ro +
           ", where it cannot write them"},
      {"RegQueryValueExW",
       {key, 0, 0, 0, DATA_END - 8, word},
       "RegQueryValueExW was passed a value buffer of 16 bytes at " + GuestHex(DATA_END - 8) +
           ", where it cannot write them"},
      {"RegSetValueExW",
       {key, 0, 0, REG_TYPE_BINARY, UNMAPPED, 4},
       "RegSetValueExW was passed a value of 4 bytes at " + un + ", where it cannot read them"},
      {"RegSetValueExW",
       {key, 0, 0, REG_TYPE_BINARY, DATA_END - 2, 4},
       "RegSetValueExW was passed a value of 4 bytes at " + across + ", where it cannot read them"},
      {"RegSetValueExW",
       {key, 0, 0, REG_TYPE_BINARY, 0, 4},
       "RegSetValueExW was passed a value of 4 bytes at 0x00000000, where it cannot read them"},
      {"RegEnumValueW",
       {key, 0, 0, word, 0, 0, room, word},
       "RegEnumValueW was passed no room for the value's name or size"},
      {"RegEnumValueW",
       {key, 0, READ_ONLY, word, 0, 0, room, word},
       "RegEnumValueW was passed a name buffer of 32 bytes at " + ro +
           ", where it cannot write them"},
      {"RegEnumValueW",
       {key, 0, room, word, 0, READ_ONLY, 0, word},
       "RegEnumValueW was passed the value type's place at " + ro +
           ", where it cannot write a word"},
      {"RegDeleteKeyW",
       {LOCAL_MACHINE, UNMAPPED},
       "RegDeleteKeyW was passed a subkey at " + un + ", where it cannot read"},
      {"FindFirstDevice",
       {0, UNMAPPED, room},
       "FindFirstDevice was passed a search pattern at " + un + ", where it cannot read"},
      {"FindFirstDevice",
       {0, path, 0},
       "FindFirstDevice was passed a device record of 1584 bytes at 0x00000000, where it cannot "
       "write them"},
      {"FindFirstDevice",
       {0, path, READ_ONLY},
       "FindFirstDevice was passed a device record of 1584 bytes at " + ro +
           ", where it cannot write them"},
      {"FindNextDevice",
       {1, DATA_END - 1000},
       "FindNextDevice was passed a device record of 1584 bytes at " + GuestHex(DATA_END - 1000) +
           ", where it cannot write them"},
      {"ActivateDeviceEx",
       {UNMAPPED, 0, 0, 0},
       "ActivateDeviceEx was passed a driver key at " + un + ", where it cannot read"},
      {"CreateFileW",
       {UNMAPPED, 0, 0, 0, 3, 0, 0},
       "CreateFileW was passed a file name at " + un + ", where it cannot read"},
      {"WriteFile",
       {5, UNMAPPED, 8, word, 0},
       "WriteFile was passed bytes to write of 8 bytes at " + un + ", where it cannot read them"},
      {"WriteFile",
       {5, 0, 8, word, 0},
       "WriteFile was passed bytes to write of 8 bytes at 0x00000000, where it cannot read them"},
      {"WriteFile",
       {5, path, 8, READ_ONLY, 0},
       "WriteFile was passed the written count's place at " + ro +
           ", where it cannot write a word"},
      {"DeleteFileW",
       {UNMAPPED},
       "DeleteFileW was passed a file name at " + un + ", where it cannot read"},
      {"MoveFileW",
       {path, UNMAPPED},
       "MoveFileW was passed a new file name at " + un + ", where it cannot read"},
      {"DeviceIoControl",
       {5, 1, 0, 0, 0, 0, READ_ONLY, 0},
       "DeviceIoControl was passed the returned count's place at " + ro +
           ", where it cannot write a word"},
      {"CreateProcessW",
       {UNMAPPED, 0, 0, 0, 0, 0, 0, 0, 0, room},
       "CreateProcessW was passed a program name at " + un + ", where it cannot read"},
      {"CreateProcessW",
       {path, UNMAPPED, 0, 0, 0, 0, 0, 0, 0, room},
       "CreateProcessW was passed a command line at " + un + ", where it cannot read"},
      {"CreateProcessW",
       {path, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "CreateProcessW was passed a process record of 16 bytes at 0x00000000, where it cannot "
       "write them"},
      {"CreateProcessW",
       {path, 0, 0, 0, 0, 0, 0, 0, 0, READ_ONLY},
       "CreateProcessW was passed a process record of 16 bytes at " + ro +
           ", where it cannot write them"},
      {"CreateProcessW",
       {path, 0, 0, 0, 0, 0, 0, 0, room, room + 64},
       "CreateProcessW was passed a start-up record, which CE takes as NULL"},
      {"GetExitCodeProcess",
       {5, 0},
       "GetExitCodeProcess was passed the exit code's place at 0x00000000, where it cannot write a "
       "word"},
      {"GetExitCodeProcess",
       {5, READ_ONLY},
       "GetExitCodeProcess was passed the exit code's place at " + ro +
           ", where it cannot write a word"},
      {"FindResourceW",
       {MODULE_BASE, 7, UNMAPPED},
       "FindResourceW was passed a resource type at " + un + ", where it cannot read"},
      {"FindResourceW",
       {MODULE_BASE, UNMAPPED, 10},
       "FindResourceW was passed a resource name at " + un + ", where it cannot read"},
  };
  for (const crt_test::FaultCase& c : cases) {
    SCOPED_TRACE(c.call + " " + c.expected);
    const std::size_t callsBefore = device.calls().size();
    // A copy of the whole data region, taken anew for each case, so that a stray write anywhere in
    // it is noticed and not just one at the bad address.
    const std::string before = guest.Bytes(DATA, 4 * PAGE_SIZE);
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
    EXPECT_EQ(device.calls().size(), callsBefore);
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two copies of
    // four pages.
    EXPECT_TRUE(guest.Bytes(DATA, 4 * PAGE_SIZE) == before) << "the guest's memory changed";
  }

  // The store library's 8-bit name, and an argument on a stack the program cannot read.
  EXPECT_EQ(CallAt(STORE_LIBRARY, "OpenStore", {UNMAPPED}, STACK).what,
            "OpenStore was passed a store name at " + un + ", where it cannot read");
  // Arguments 1 to 4 are in registers, so the fifth is the first one that needs the stack, and it
  // is the one named.
  EXPECT_EQ(CallAt("COREDLL.dll", "CreateFileW", {path, 0, 0, 0}, UNMAPPED).what,
            "CreateFileW was passed an argument on a stack it cannot read (argument 5)");
  // Eight bytes below the end of the stack page there is room for arguments 5 and 6. The seventh
  // would be read from the first address past the page.
  EXPECT_EQ(
      CallAt("COREDLL.dll", "RegEnumValueW", {key, 0, room, word}, STACK + PAGE_SIZE - 8).what,
      "RegEnumValueW was passed an argument on a stack it cannot read (argument 7)");
}

// The registry calls become the platform's with the program's words, and hand back what it gave.
TEST_F(CeCallsForwardingTest, RegistryCallsPassTheirWordsOnAndWriteTheAnswersBack) {
  const std::uint32_t key = CreateKey(u"SOFTWARE\\Test");
  // Stops the test at once if no key was made, since the calls that follow would be made on handle
  // 0.
  ASSERT_NE(key, 0u);
  const std::uint32_t name = guest.PlaceWide(u"Size");
  // The number 42 as the guest stores it, low byte first.
  const std::uint32_t value = guest.PlaceBytes(std::string("\x2A\0\0\0", 4));
  EXPECT_EQ(guest.Returned("RegSetValueExW", {key, name, 0, REG_TYPE_NUMBER, value, 4}), 0u);
  EXPECT_EQ(LastCall().op, sim::SimOp::SetRegistryValue);
  // The handle the program holds is the platform's own, passed on without translation.
  EXPECT_EQ(LastCall().object, key);
  EXPECT_EQ(LastCall().path, u"Size");
  EXPECT_EQ(LastCall().code, REG_TYPE_NUMBER);
  EXPECT_EQ(LastCall().in.size, 4u);

  const std::uint32_t typeAt = guest.PlaceBytes(std::string(4, '\0'));
  const std::uint32_t countAt = guest.PlaceBytes(std::string(4, '\0'));
  const std::uint32_t data = guest.PlaceBytes(std::string(8, '#'));
  const struct {
    const char* what;
    std::uint32_t data;
    std::uint32_t room;
    std::uint32_t status;
    std::string bytes;  // data's first four bytes after the call
  } queries[] = {
      {"the size alone", 0, 0, REG_SUCCESS, "####"},
      {"room enough", data, 8, REG_SUCCESS, std::string("\x2A\0\0\0", 4)},
      {"too little room", data, 3, REG_ERROR_MORE_DATA, "####"},
  };
  // The answers of one query would hide a failure of the next, so the data, type and count are
  // reset before each.
  for (const auto& q : queries) {
    SCOPED_TRACE(q.what);
    std::memcpy(guest.memory.Load(data, 8), "########", 8);
    // A marker that differs from the expected type, so the later check proves that the call wrote
    // the type, even when it reports too little room.
    SetWord(typeAt, 0xEEEE);
    SetWord(countAt, q.room);
    EXPECT_EQ(guest.Returned("RegQueryValueExW", {key, name, 0, typeAt, q.data, countAt}),
              q.status);
    // The count comes back as the full size of the value in all three cases. With room for 3 the
    // program learns that it needs 4.
    EXPECT_EQ(Word(countAt), 4u);
    EXPECT_EQ(Word(typeAt), REG_TYPE_NUMBER);
    // With too little room nothing is copied: all four '#' remain, not three new bytes and one old
    // one.
    EXPECT_EQ(guest.Bytes(data, 4), q.bytes);
  }
  SetWord(countAt, 8);
  // A buffer without a count is answered with an error status and not with a fault, unlike a count
  // at an address that cannot be written.
  EXPECT_EQ(guest.Returned("RegQueryValueExW", {key, name, 0, 0, data, 0}), 87u) << "no count";
  EXPECT_EQ(
      guest.Returned("RegQueryValueExW", {key, guest.PlaceWide(u"None"), 0, 0, data, countAt}),
      REG_ERROR_FILE_NOT_FOUND);

  // The value enumerated: its name into the program's room (not aligned for the host), its size.
  const std::uint32_t nameRoom = guest.PlaceBytes(std::string(33, '\0')) + 1;
  const std::uint32_t charsAt = guest.PlaceBytes(std::string(4, '\0'));
  SetWord(charsAt, 16);
  SetWord(countAt, 8);
  EXPECT_EQ(guest.Returned("RegEnumValueW", {key, 0, nameRoom, charsAt, 0, typeAt, data, countAt}),
            0u);
  EXPECT_EQ(guest.Wide(nameRoom, 5), std::u16string(u"Size\0", 5));
  // The count leaves out the terminator: five units were written, and 4 is reported.
  EXPECT_EQ(Word(charsAt), 4u);
  EXPECT_EQ(Word(typeAt), REG_TYPE_NUMBER);
  EXPECT_EQ(Word(countAt), 4u);
  EXPECT_EQ(LastCall().code, 0u) << "the index";
  // The platform is given the room in characters, as the program stated it, and not as 32 bytes.
  EXPECT_EQ(LastCall().nameRoom.size, 16u);
  // The call before replaced the 16 with the name's length, so the room has to be stated again
  // before the next one.
  SetWord(charsAt, 16);
  EXPECT_EQ(guest.Returned("RegEnumValueW", {key, 1, nameRoom, charsAt, 0, 0, 0, countAt}),
            REG_ERROR_NO_MORE_ITEMS);

  // A key not there: the status, and the program's place left as it was.
  const std::uint32_t keyAt = guest.PlaceBytes("\x11\x22\x33\x44");
  EXPECT_EQ(guest.Returned("RegOpenKeyExW",
                           {LOCAL_MACHINE, guest.PlaceWide(u"SOFTWARE\\None"), 0, 0, keyAt}),
            REG_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Word(keyAt), 0x44332211u);
  EXPECT_EQ(guest.Returned("RegOpenKeyExW",
                           {LOCAL_MACHINE, guest.PlaceWide(u"SOFTWARE\\Test"), 0, 0, keyAt}),
            0u);
  // If the log holds no handle, the fallback of -1 makes the comparison fail, where 0 could match
  // an unwritten word.
  EXPECT_EQ(Word(keyAt), LastCall().handleOut.value_or(-1));
  EXPECT_EQ(LastCall().object, LOCAL_MACHINE);
  EXPECT_EQ(LastCall().path, u"SOFTWARE\\Test");

  EXPECT_EQ(guest.Returned("RegFlushKey", {key}), 0u);
  EXPECT_EQ(LastCall().op, sim::SimOp::FlushRegistryKey);
  EXPECT_EQ(guest.Returned("RegCloseKey", {key}), 0u);
  EXPECT_EQ(LastCall().object, key);
  // A closed key is a bad handle, and the platform's status says so as it stands.
  EXPECT_EQ(guest.Returned("RegFlushKey", {key}), REG_ERROR_INVALID_HANDLE);
  EXPECT_EQ(guest.Returned("RegCloseKey", {key}), REG_ERROR_INVALID_HANDLE);
  EXPECT_EQ(guest.Returned("RegSetValueExW", {key, name, 0, REG_TYPE_NUMBER, value, 4}),
            REG_ERROR_INVALID_HANDLE);
  // The second handle, the one in keyAt, is still open at this point, and the delete succeeds all
  // the same.
  EXPECT_EQ(guest.Returned("RegDeleteKeyW", {LOCAL_MACHINE, guest.PlaceWide(u"SOFTWARE\\Test")}),
            0u);
  EXPECT_EQ(LastCall().op, sim::SimOp::DeleteRegistryKey);
  EXPECT_EQ(device.platform().registry().FindValue(u"SOFTWARE\\Test", u"Size"), nullptr);
}

// Files and devices: the open's four words, the bytes written and their count, a rename's two
// names, and a bad handle's failure as the platform answers it.
TEST_F(CeCallsForwardingTest, FileCallsPassTheirWordsOnAndWriteTheCountBack) {
  const std::uint32_t name = guest.PlaceWide(u"\\NANDFlash\\a.txt");
  // Seven arguments, so the creation mode, the attributes and the last zero come from the stack.
  // The checks on creation and attributes below fail if those words are read from the wrong slots.
  const std::uint32_t file =
      guest.Returned("CreateFileW", {name, fw::ACCESS_WRITE, 1, 0, CREATION_ALWAYS, 0x80, 0});
  EXPECT_EQ(LastCall().op, sim::SimOp::OpenFileOrDevice);
  EXPECT_EQ(LastCall().path, u"\\NANDFlash\\a.txt");
  EXPECT_EQ(LastCall().code, fw::ACCESS_WRITE);
  EXPECT_EQ(LastCall().share, 1u);
  EXPECT_EQ(LastCall().creation, CREATION_ALWAYS);
  EXPECT_EQ(LastCall().attributes, 0x80u);
  ASSERT_EQ(file, static_cast<std::uint32_t>(LastCall().result));
  // The handle is used by the calls that follow, so a failed open ends the test here.
  ASSERT_NE(file, 0xFFFFFFFFu);

  const std::uint32_t bytes = guest.PlaceBytes("hello");
  // Filled with 0x77 so that a count of 5 can only come from the call.
  const std::uint32_t writtenAt = guest.PlaceBytes(std::string(4, '\x77'));
  EXPECT_EQ(guest.Returned("WriteFile", {file, bytes, 5, writtenAt, 0}), 1u);
  EXPECT_EQ(Word(writtenAt), 5u);
  // A null source is accepted when the length is zero; with a length of 8, in the bad pointer
  // cases, it is a fault.
  EXPECT_EQ(guest.Returned("WriteFile", {file, 0, 0, writtenAt, 0}), 1u) << "nothing to write";
  EXPECT_EQ(Word(writtenAt), 0u);
  EXPECT_EQ(guest.Returned("FlushFileBuffers", {file}), 1u);
  EXPECT_EQ(guest.Returned("CloseHandle", {file}), 1u);
  EXPECT_EQ(LastCall().op, sim::SimOp::CloseObject);
  // Read from the device's side after the handle is closed, so it shows what was really stored and
  // not just what WriteFile reported.
  EXPECT_EQ(device.ReadFile(u"\\NANDFlash\\a.txt"),
            (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));

  // The closed handle is a bad one now.
  SetWord(writtenAt, 0x77777777u);
  EXPECT_EQ(guest.Returned("WriteFile", {file, bytes, 5, writtenAt, 0}), 0u);
  // The count is set to 0 even though the write failed, so the program does not find the old word
  // there.
  EXPECT_EQ(Word(writtenAt), 0u);
  EXPECT_EQ(guest.Returned("FlushFileBuffers", {file}), 0u);
  EXPECT_EQ(guest.Returned("CloseHandle", {file}), 0u);
  // A bad handle is an ordinary failure, returned as 0. The returned count's place is a valid
  // address here, so no fault gets in first.
  EXPECT_EQ(guest.Returned("DeviceIoControl", {file, 1, 0, 0, 0, 0, writtenAt, 0}), 0u);

  const std::uint32_t moved = guest.PlaceWide(u"\\NANDFlash\\b.txt");
  EXPECT_EQ(guest.Returned("MoveFileW", {name, moved}), 1u);
  EXPECT_EQ(LastCall().path, u"\\NANDFlash\\a.txt");
  EXPECT_EQ(LastCall().newPath, u"\\NANDFlash\\b.txt");
  // The same rename a second time has no source left, which also shows that the first one moved
  // the file and did not copy it.
  EXPECT_EQ(guest.Returned("MoveFileW", {name, moved}), 0u) << "no file there now";
  EXPECT_EQ(guest.Returned("DeleteFileW", {moved}), 1u);
  EXPECT_FALSE(device.FileExists(u"\\NANDFlash\\b.txt"));
  EXPECT_EQ(guest.Returned("DeleteFileW", {moved}), 0u);
  // CREATION_OPEN_EXISTING makes no new file, so opening the deleted name has to fail.
  EXPECT_EQ(
      guest.Returned("CreateFileW", {moved, fw::ACCESS_READ, 0, 0, CREATION_OPEN_EXISTING, 0, 0}),
      0xFFFFFFFFu)
      << "INVALID_HANDLE_VALUE";
}

// The device manager: a driver loaded by its key, found by a search whose record comes back into
// the program's memory, and unloaded.
TEST_F(CeCallsForwardingTest, DeviceManagerCallsFillTheProgramsRecord) {
  sim::RegisterFlashDriver(device, 1);
  const std::uint32_t driverKey = guest.PlaceWide(u"Drivers\\BuiltIn\\NORFMD1");
  // A request the runner does not support is reported apart from a fault of the program: here a
  // pointer to registry entries together with a count of 1.
  EXPECT_EQ(
      guest.Unsupported("ActivateDeviceEx", {driverKey, DATA, 1, 9}),
      "ActivateDeviceEx was passed registry entries to add, which the runner does not answer");
  const std::uint32_t loaded = guest.Returned("ActivateDeviceEx", {driverKey, 0, 0, 9});
  EXPECT_NE(loaded, 0u);
  EXPECT_EQ(LastCall().op, sim::SimOp::LoadDeviceDriver);
  EXPECT_EQ(LastCall().path, u"Drivers\\BuiltIn\\NORFMD1");
  EXPECT_EQ(LastCall().code, 9u);

  const std::uint32_t record = DATA + PAGE_SIZE;
  // The record's first word holds its size and is filled in by the program before the search.
  SetWord(record, DEVICE_INFO_RECORD_SIZE);
  const std::uint32_t search =
      guest.Returned("FindFirstDevice", {DEVICE_SEARCH_BY_NAME, guest.PlaceWide(u"NOR*"), record});
  ASSERT_NE(search, 0xFFFFFFFFu);
  EXPECT_EQ(LastCall().path, u"NOR*");
  EXPECT_EQ(Word(record + 4), loaded) << "the device's handle in the record";
  // The name starts 12 bytes into the record, after three words, and its first five units are
  // compared.
  EXPECT_EQ(guest.Wide(record + 12, 5), std::u16string(u"NOR1:", 5));
  EXPECT_EQ(guest.Returned("FindNextDevice", {search, record}), 0u) << "one device";
  EXPECT_EQ(guest.Returned("FindClose", {search}), 1u);
  EXPECT_EQ(guest.Returned("FindClose", {search}), 0u) << "a search already ended";
  // An ended search and one with no more devices give the same 0, so the program cannot tell them
  // apart by this word.
  EXPECT_EQ(guest.Returned("FindNextDevice", {search, record}), 0u);
  // A pattern that matches nothing gives no search handle, so there is nothing to close
  // afterwards.
  EXPECT_EQ(
      guest.Returned("FindFirstDevice", {DEVICE_SEARCH_BY_NAME, guest.PlaceWide(u"XYZ*"), record}),
      0xFFFFFFFFu);

  EXPECT_EQ(guest.Returned("DeactivateDevice", {loaded}), 1u);
  EXPECT_EQ(LastCall().object, loaded);
  // The handle is used up by the first unload, so a second one fails.
  EXPECT_EQ(guest.Returned("DeactivateDevice", {loaded}), 0u);
}

// A program started gets a process record of the platform's handle and a thread the runner
// keeps; the exit code comes back as the platform tells it; the program's own end is an exit.
TEST_F(CeCallsForwardingTest, ProcessCallsFillTheRecordAndTheExitCode) {
  const std::uint32_t program = guest.PlaceWide(u"\\windows\\reboot.exe");
  const std::uint32_t commandLine = guest.PlaceWide(u"-now");
  // Filled with 0x55 so that the two zero words expected at offsets 8 and 12 must have been
  // written by the call.
  const std::uint32_t info = guest.PlaceBytes(std::string(16, '\x55'));
  // Ten arguments, six of them on the stack. The flags, 0x10, are the sixth, and the address of
  // the record is the last.
  EXPECT_EQ(guest.Returned("CreateProcessW", {program, commandLine, 0, 0, 0, 0x10, 0, 0, 0, info}),
            1u);
  EXPECT_EQ(LastCall().op, sim::SimOp::StartProgram);
  EXPECT_EQ(LastCall().path, u"\\windows\\reboot.exe");
  EXPECT_EQ(LastCall().commandLine, u"-now");
  EXPECT_EQ(LastCall().code, 0x10u);
  const std::uint32_t process = Word(info);
  EXPECT_EQ(process, LastCall().handleOut.value_or(-1));
  const std::uint32_t thread = Word(info + 4);
  EXPECT_NE(thread, 0u);
  // The two handles must differ, because GetExitCodeProcess and CloseHandle below have to tell a
  // thread from a process by its value.
  EXPECT_NE(thread, process);
  EXPECT_EQ(Word(info + 8), 0u);
  EXPECT_EQ(Word(info + 12), 0u);

  const std::uint32_t codeAt = guest.PlaceBytes(std::string(4, '\0'));
  EXPECT_EQ(guest.Returned("GetExitCodeProcess", {process, codeAt}), 1u);
  EXPECT_EQ(Word(codeAt), EXIT_CODE_STILL_ACTIVE);
  SetWord(codeAt, 0x1234);
  // The call fails with 0 and leaves 0x1234 in place, unlike WriteFile, which sets its count even
  // when it fails.
  EXPECT_EQ(guest.Returned("GetExitCodeProcess", {thread, codeAt}), 0u) << "a thread, no process";
  EXPECT_EQ(Word(codeAt), 0x1234u) << "left as it was";

  // The thread is the runner's: closing it reaches no platform call.
  const std::size_t calls = device.calls().size();
  EXPECT_EQ(guest.Returned("CloseHandle", {thread}), 1u);
  EXPECT_EQ(device.calls().size(), calls);
  EXPECT_EQ(guest.Returned("CloseHandle", {thread}), 0u) << "closed once";
  // The process handle is still open after its thread's handle is closed; the two are closed
  // separately.
  EXPECT_EQ(guest.Returned("CloseHandle", {process}), 1u);

  // A program that is not there is a failure, the record untouched.
  std::memset(guest.memory.Load(info, 16), 0x55, 16);
  EXPECT_EQ(guest.Returned("CreateProcessW",
                           {guest.PlaceWide(u"\\none.exe"), 0, 0, 0, 0, 0, 0, 0, 0, info}),
            0u);
  EXPECT_EQ(guest.Bytes(info, 16), std::string(16, '\x55'));

  EXPECT_EQ(guest.Returned("Sleep", {250}), 0u);
  EXPECT_EQ(device.platform().pauses().back(), 250u);
  // Made through Call because ending the program gives an outcome of its own kind, Exit, which
  // carries the exit code 3 and is not a return.
  const CallOutcome end = guest.Call("TerminateProcess", {CURRENT_PROCESS_HANDLE, 3});
  EXPECT_EQ(end.kind, CallOutcome::Kind::Exit);
  EXPECT_EQ(end.value, 3u);
  // The process handle was closed above, yet the answer is still that the call is not supported:
  // any handle other than the program's own is turned down in this way here.
  EXPECT_EQ(guest.Unsupported("TerminateProcess", {process, 3}),
            "TerminateProcess was passed " + GuestHex(process) +
                ", not the program's own process, which the runner does not answer");
}

// The program's resources: by number or "#N", a type by name in any case or by number, and
// nothing for another module or an entry that is none.
TEST_F(CeCallsForwardingTest, ResourcesAreFoundInTheProgramsModuleOnly) {
  const std::uint32_t firmware = guest.PlaceWide(u"FIRMWARE");
  const std::uint32_t lower = guest.PlaceWide(u"firmware");
  const std::uint32_t seven = guest.PlaceWide(u"#7");
  const std::uint32_t named = guest.PlaceWide(u"SEVEN");
  // 65543 is 65536 + 7. Cut down to 16 bits it would become 7 and find the firmware, so the number
  // must be checked for range before it is narrowed.
  const std::uint32_t tooLarge = guest.PlaceWide(u"#65543");  // 7 past 16 bits
  // Names and types share one argument form: small values such as 7, 10 and 11 are numbers, and
  // larger ones are addresses of wide strings. Whatever does not match gives 0, not a fault.
  const struct {
    const char* what;
    std::vector<std::uint32_t> args;
    std::uint32_t entry;
  } finds[] = {
      {"by number", {MODULE_BASE, 7, firmware}, RESOURCE_ENTRY},
      // Names are compared as they stand, as the one resource-name rule has it.
      {"a type in lower case", {MODULE_BASE, 7, lower}, 0},
      {"by \"#7\"", {MODULE_BASE, seven, firmware}, RESOURCE_ENTRY},
      {"a numeric type", {MODULE_BASE, 7, 10}, RESOURCE_ENTRY + 16},
      {"another id", {MODULE_BASE, 8, firmware}, 0},
      {"a name, no number", {MODULE_BASE, named, firmware}, 0},
      {"a number wider than an id", {MODULE_BASE, tooLarge, firmware}, 0},
      {"another type", {MODULE_BASE, 7, 11}, 0},
      {"no module", {0, 7, firmware}, 0},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(guest.Returned("FindResourceW", f.args), f.entry);
  }
  EXPECT_EQ(guest.Returned("LoadResource", {MODULE_BASE, RESOURCE_ENTRY}), RESOURCE_DATA);
  EXPECT_EQ(guest.Returned("SizeofResource", {MODULE_BASE, RESOURCE_ENTRY}), 300u);
  // The second entry has its own size, 12, so the answer depends on the entry passed and not on
  // the id 7 that both share.
  EXPECT_EQ(guest.Returned("SizeofResource", {MODULE_BASE, RESOURCE_ENTRY + 16}), 12u);
  // Four bytes into the first entry is not the start of an entry, so the address must match
  // exactly.
  EXPECT_EQ(guest.Returned("LoadResource", {MODULE_BASE, RESOURCE_ENTRY + 4}), 0u);
  EXPECT_EQ(guest.Returned("LoadResource", {0, RESOURCE_ENTRY}), 0u);
  // The module is checked as well: a valid entry with a base that is off by one gives nothing.
  EXPECT_EQ(guest.Returned("SizeofResource", {MODULE_BASE + 1, RESOURCE_ENTRY}), 0u);
}

// A store's 8-bit name widens byte by byte; a store not there is INVALID_HANDLE_VALUE, one there
// is opened and dismounted by its handle.
TEST_F(CeCallsForwardingTest, AStoreNameWidensByteForByte) {
  // The single argument travels in a register, so the stack pointer can stand at the very end of
  // the stack page without being read through.
  const CallOutcome opened =
      CallAt(STORE_LIBRARY, "OpenStore", {guest.Place("DSK\xE9:")}, STACK + PAGE_SIZE);
  EXPECT_EQ(opened.kind, CallOutcome::Kind::Return);
  EXPECT_EQ(opened.value, 0xFFFFFFFFu);
  EXPECT_EQ(LastCall().op, sim::SimOp::OpenStorageStore);
  EXPECT_EQ(LastCall().path, u"DSK\u00E9:");
  // A handle that was never opened still reaches the platform, which answers 0; the log keeps the
  // value as it was passed.
  EXPECT_EQ(CallAt(STORE_LIBRARY, "DismountStore", {0x1234}, STACK + PAGE_SIZE).value, 0u);
  EXPECT_EQ(LastCall().object, 0x1234);

  const std::uint32_t store =
      CallAt(STORE_LIBRARY, "OpenStore", {guest.Place("dsk1:")}, STACK + PAGE_SIZE).value;
  // The dismount below needs a real handle, so the test stops here if the store did not open.
  ASSERT_NE(store, 0xFFFFFFFFu);
  EXPECT_EQ(store, static_cast<std::uint32_t>(LastCall().result));
  EXPECT_EQ(CallAt(STORE_LIBRARY, "DismountStore", {store}, STACK + PAGE_SIZE).value, 1u);
  EXPECT_EQ(LastCall().object, store);
  EXPECT_EQ(guest.table.Find("COREDLL.dll", "OpenStore"), nullptr) << "only in its own library";
}

// The C runtime's kernel calls: the words they write and the texts they read, refused where the
// program cannot have them, the semaphore's count left as it was.
TEST_F(CeCallsForwardingTest, TheKernelCallsRefuseBadPointers) {
  // The semaphore starts at 0 with a maximum of 2, so releasing one would be allowed and only the
  // bad address can be the reason for refusing it.
  const std::uint32_t semaphore = guest.Returned("CreateSemaphoreW", {0, 0, 2, 0});
  const std::uint32_t text = guest.PlaceWide(u"text");
  const std::string ro = GuestHex(READ_ONLY);
  const std::string un = GuestHex(UNMAPPED);
  // The record at DATA_END - 24 has room for 24 of its 28 bytes, so its start is writable and its
  // end is not. Each of the two texts of MessageBoxW is tried on its own, with a good one in the
  // other place.
  const crt_test::FaultCase cases[] = {
      {"ReleaseSemaphore",
       {semaphore, 1, READ_ONLY},
       "ReleaseSemaphore was passed the previous count's place at " + ro +
           ", where it cannot write a word"},
      {"VirtualQuery",
       {DATA, READ_ONLY, 28},
       "VirtualQuery was passed a memory record of 28 bytes at " + ro +
           ", where it cannot write them"},
      {"VirtualQuery",
       {DATA, DATA_END - 24, 28},
       "VirtualQuery was passed a memory record of 28 bytes at " + GuestHex(DATA_END - 24) +
           ", where it cannot write them"},
      {"VirtualProtect",
       {DATA, 16, 4, 0},
       "VirtualProtect was passed the old protection's place at 0x00000000, where it cannot write "
       "a word"},
      {"VirtualProtect",
       {DATA, 16, 4, READ_ONLY},
       "VirtualProtect was passed the old protection's place at " + ro +
           ", where it cannot write a word"},
      {"MessageBoxW",
       {0, UNMAPPED, text, 0},
       "MessageBoxW was passed a text at " + un + ", where it cannot read"},
      {"MessageBoxW",
       {0, text, UNMAPPED, 0},
       "MessageBoxW was passed a text at " + un + ", where it cannot read"},
  };
  for (const crt_test::FaultCase& c : cases) {
    SCOPED_TRACE(c.call + " " + c.expected);
    // Taken for each case so that a partly written record or count would show.
    const std::string before = guest.Bytes(DATA, 4 * PAGE_SIZE);
    EXPECT_EQ(guest.Faulted(c.call, c.args), c.expected);
    EXPECT_TRUE(guest.Bytes(DATA, 4 * PAGE_SIZE) == before) << "the guest's memory changed";
  }
  // Both message box calls had one good text; the empty output shows that neither was shown in
  // part before the other text was refused.
  EXPECT_EQ(device.output(), "") << "no message box shown";
  // The refused release added nothing: the semaphore is still empty.
  EXPECT_EQ(guest.Returned("WaitForSingleObject", {semaphore, 0}), 0x102u);
  // The stack pointer is unmapped, yet the call returns: the stack may be read only for arguments
  // past the fourth.
  EXPECT_EQ(CallAt("COREDLL.dll", "WaitForSingleObject", {semaphore, 0}, UNMAPPED).kind,
            CallOutcome::Kind::Return)
      << "two arguments, both in registers";
}

}  // namespace
}  // namespace fw::emulator

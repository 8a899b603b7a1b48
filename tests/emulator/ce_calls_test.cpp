// The CE calls over the simulated device: a device control's buffers checked for the bytes the
// flash driver touches, by the request's own rule, never by a size argument that is a number.
#include "emulator/ce_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/emulator/c_runtime_fixture.h"
#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::DATA;
using crt_test::FILES;
using crt_test::HEAP;
using crt_test::READ_ONLY;
using namespace sim::nor_request;

constexpr std::uint32_t HEAP_SIZE = 0x10000;
constexpr std::uint32_t DATA_END = DATA + 4 * PAGE_SIZE;
// A sector of flash 1's image area on the test device's small chips, and its block.
constexpr std::uint32_t IMAGE_SECTOR = 1600;
constexpr std::uint32_t IMAGE_BLOCK = IMAGE_SECTOR * 512 / 0x10000;

class CeCallsTest : public ::testing::Test {
 protected:
  CeCallsTest() : guest(HEAP_SIZE), ce(device.platform(), GuestModule{}) {
    ce.AddTo(guest.table);
    ce.SetLastErrorWith([this](std::uint32_t error) { guest.runtime->SetLastError(error); });
    EXPECT_NE(sim::LoadFlashDriver(device, 1), 0u);
    flash1 = static_cast<std::uint32_t>(sim::OpenDevice(device.platform(), u"NOR1:"));
    EXPECT_NE(flash1, 0u);
  }
  std::vector<std::uint8_t> Chip1() const {
    const std::span<std::uint8_t> chip = device.platform().chip(1);
    return {chip.begin(), chip.end()};
  }
  // DeviceIoControl(flash 1, code, in, inSize, out, outSize, NULL, NULL).
  CallOutcome Control(std::uint32_t code, std::uint32_t in, std::uint32_t inSize, std::uint32_t out,
                      std::uint32_t outSize) {
    return guest.Call("DeviceIoControl", {flash1, code, in, inSize, out, outSize, 0, 0});
  }

  // One answer for a message box's question.
  static test::TestDeviceOptions OneAnswer() {
    test::TestDeviceOptions options;
    options.input = "y";
    return options;
  }
  mutable test::TestDevice device{OneAnswer()};
  CRuntimeGuest guest;
  CeCalls ce;
  std::uint32_t flash1 = 0;
};

TEST_F(CeCallsTest, ASectorRequestsBufferIsCheckedForAWholeSector) {
  const struct {
    const char* what;
    std::uint32_t code;
    std::uint32_t buffer;
    std::string expected;
  } cases[] = {
      {"a read into the heap's last byte", READ_SECTOR, HEAP + HEAP_SIZE - 1,
       "DeviceIoControl was passed the answer buffer of a sector read (request 260) of 512 bytes "
       "at 0x0010FFFF, where it cannot write them"},
      {"a read at the end of the stdio page", READ_SECTOR, FILES + PAGE_SIZE - 16,
       "DeviceIoControl was passed the answer buffer of a sector read (request 260) of 512 bytes "
       "at 0x00200FF0, where it cannot write them"},
      {"a read into read-only data", READ_SECTOR, READ_ONLY,
       "DeviceIoControl was passed the answer buffer of a sector read (request 260) of 512 bytes "
       "at 0x00020000, where it cannot write them"},
      {"a write from a region's last byte", WRITE_SECTOR, DATA_END - 1,
       "DeviceIoControl was passed the request buffer of a sector write (request 256) of 512 "
       "bytes at 0x00013FFF, where it cannot read them"},
      {"a read into NULL", READ_SECTOR, 0,
       "DeviceIoControl was passed the answer buffer of a sector read (request 260) of 512 bytes "
       "at 0x00000000, where it cannot write them"},
      {"a write from NULL", WRITE_SECTOR, 0,
       "DeviceIoControl was passed the request buffer of a sector write (request 256) of 512 "
       "bytes at 0x00000000, where it cannot read them"},
  };
  const std::vector<std::uint8_t> chip = Chip1();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string guestBefore = guest.Bytes(c.buffer & ~(PAGE_SIZE - 1), PAGE_SIZE);
    const bool read = c.code == READ_SECTOR;
    // Sector 0: a size argument of 0, which checked as a length passes anywhere.
    const CallOutcome outcome =
        read ? Control(c.code, 0, 0, c.buffer, 0) : Control(c.code, c.buffer, 0, 0, 0);
    EXPECT_EQ(outcome.kind, CallOutcome::Kind::Fault);
    EXPECT_EQ(outcome.what, c.expected);
    EXPECT_EQ(guest.Bytes(c.buffer & ~(PAGE_SIZE - 1), PAGE_SIZE), guestBefore);
  }
  EXPECT_EQ(Chip1(), chip);
  EXPECT_EQ(test::CountCalls(device, sim::SimOp::ControlDevice), 0u);
}

TEST_F(CeCallsTest, ASectorBufferIsNotCheckedForItsSectorNumber) {
  // A sector in a region's last 512 bytes, its number far larger than the room left.
  const std::uint32_t buffer = DATA_END - 512;
  std::vector<std::uint8_t> pattern(512);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 13);
  std::copy(pattern.begin(), pattern.end(), guest.memory.Load(buffer, 512));
  const std::uint32_t blockAt = DATA;
  ASSERT_TRUE(guest.memory.WriteU32(blockAt, IMAGE_BLOCK));
  ASSERT_EQ(guest.Returned("DeviceIoControl", {flash1, ERASE_BLOCK, blockAt, 4, 0, 0, 0, 0}), 1u);
  ASSERT_EQ(
      guest.Returned("DeviceIoControl", {flash1, WRITE_SECTOR, buffer, IMAGE_SECTOR, 0, 0, 0, 0}),
      1u);
  const std::vector<std::uint8_t> chip = Chip1();
  const std::ptrdiff_t sectorAt = std::ptrdiff_t{IMAGE_SECTOR} * 512;
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), chip.begin() + sectorAt));

  std::fill_n(guest.memory.Load(buffer, 512), 512, std::uint8_t{0});
  EXPECT_EQ(guest.Returned("DeviceIoControl",
                           {flash1, READ_SECTOR, 0, 0, buffer, IMAGE_SECTOR, DATA + 8, 0}),
            1u);
  EXPECT_EQ(guest.Bytes(buffer, 512), std::string(pattern.begin(), pattern.end()));
  EXPECT_EQ(guest.memory.ReadU32(DATA + 8), 512u);
}

TEST_F(CeCallsTest, BuffersADriverDoesNotTouchAreNotChecked) {
  const std::uint32_t unmapped = crt_test::UNMAPPED;
  // The sector size goes into out; the in buffer of a query is never read.
  EXPECT_EQ(
      guest.Returned("DeviceIoControl", {flash1, GET_SECTOR_SIZE, unmapped, 64, DATA, 4, 0, 0}),
      1u);
  EXPECT_EQ(guest.memory.ReadU32(DATA), 512u);
  // A number buffer of the wrong size is refused by the driver, untouched.
  EXPECT_EQ(guest.Returned("DeviceIoControl", {flash1, ERASE_BLOCK, unmapped, 8, 0, 0, 0, 0}), 0u);
  // A number buffer of the right size is checked for its four bytes.
  EXPECT_EQ(Control(GET_BLOCK_SIZE, 0, 0, DATA_END - 2, 4).what,
            "DeviceIoControl was passed the answer buffer of a block size query (request 244) of 4 "
            "bytes at 0x00013FFE, where it cannot write them");
}

// NULL where the reference allows it: a value name's is the key's default value, a command
// line's is none.
TEST_F(CeCallsTest, ANullValueNameIsTheDefaultValueAndANullCommandLineNone) {
  constexpr std::uint32_t LOCAL_MACHINE = 0x80000002u;
  const std::uint32_t keyAt = DATA;
  const std::uint32_t subkey = guest.PlaceWide(u"SOFTWARE\\Test");
  ASSERT_EQ(guest.Returned("RegCreateKeyExW", {LOCAL_MACHINE, subkey, 0, 0, 0, 0, 0, keyAt, 0}),
            0u);
  const std::uint32_t key = *guest.memory.ReadU32(keyAt);
  const std::uint32_t text = guest.PlaceWide(u"default");
  EXPECT_EQ(guest.Returned("RegSetValueExW", {key, 0, 0, REG_TYPE_TEXT, text, 16}), 0u);
  const sim::RegistryValue* value = device.platform().registry().FindValue(u"SOFTWARE\\Test", u"");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->data, sim::TextBytes(u"default"));

  const std::uint32_t out = guest.PlaceBytes(std::string(16, '#'));
  const std::uint32_t countAt = guest.PlaceBytes(std::string(4, '\0'));
  ASSERT_TRUE(guest.memory.WriteU32(countAt, 16));
  EXPECT_EQ(guest.Returned("RegQueryValueExW", {key, 0, 0, 0, out, countAt}), 0u);
  EXPECT_EQ(guest.Wide(out, 8), std::u16string(u"default\0", 8));

  const std::uint32_t info = guest.PlaceBytes(std::string(16, '\0'));
  EXPECT_EQ(guest.Returned("CreateProcessW", {guest.PlaceWide(u"\\windows\\reboot.exe"), 0, 0, 0, 0,
                                              0, 0, 0, 0, info}),
            1u);
  EXPECT_TRUE(device.platform().rebootRequested());
}

// What the C runtime linked into a program imports: a semaphore and a wait for one thread, a
// message box on the console, and the guest's regions as VirtualQuery and VirtualProtect see them.
TEST_F(CeCallsTest, TheRuntimesKernelCallsAreAnsweredForOneThread) {
  constexpr std::uint32_t TIMEOUT = 0x102;
  const std::uint32_t semaphore = guest.Returned("CreateSemaphoreW", {0, 1, 2, 0});
  ASSERT_NE(semaphore, 0u);
  EXPECT_EQ(guest.Returned("CreateSemaphoreW", {0, 3, 2, 0}), 0u) << "more than its maximum";
  EXPECT_EQ(guest.Returned("WaitForSingleObject", {semaphore, 0}), 0u);
  EXPECT_EQ(guest.Returned("WaitForSingleObject", {semaphore, 50}), TIMEOUT);
  EXPECT_EQ(device.platform().pauses().back(), 50u) << "the wait takes its time";
  EXPECT_EQ(guest.Returned("ReleaseSemaphore", {semaphore, 3, 0}), 0u) << "past its maximum";
  const std::uint32_t previous = DATA + 64;
  EXPECT_EQ(guest.Returned("ReleaseSemaphore", {semaphore, 2, previous}), 1u);
  EXPECT_EQ(guest.memory.ReadU32(previous), 0u);
  EXPECT_EQ(guest.Returned("WaitForSingleObject", {semaphore, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(guest.Returned("WaitForSingleObject", {semaphore, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(guest.Faulted("WaitForSingleObject", {semaphore, 0xFFFFFFFFu}),
            "WaitForSingleObject waits for ever on semaphore " + GuestHex(semaphore) +
                ", which only the waiting thread could release");
  EXPECT_EQ(guest.Returned("CloseHandle", {semaphore}), 1u);
  EXPECT_EQ(guest.Call("WaitForSingleObject", {semaphore, 0}).kind, CallOutcome::Kind::Unsupported);

  const std::uint32_t caption = guest.PlaceWide(u"Updater");
  const std::uint32_t text = guest.PlaceWide(u"Go on?");
  EXPECT_EQ(guest.Returned("MessageBoxW", {0, text, caption, 0}), 1u);  // MB_OK: IDOK
  EXPECT_EQ(guest.Returned("MessageBoxW", {0, text, caption, 4}), 6u);  // 'y': IDYES
  EXPECT_EQ(guest.Returned("MessageBoxW", {0, text, caption, 4}), 7u);  // no input: IDNO
  EXPECT_EQ(device.output(), "Updater: Go on?\nUpdater: Go on?\nUpdater: Go on?\n");
  EXPECT_EQ(guest.Call("MessageBoxW", {0, text, caption, 2}).kind, CallOutcome::Kind::Unsupported);

  const std::uint32_t info = DATA + 128;
  EXPECT_EQ(guest.Returned("VirtualQuery", {DATA + 0x1234, info, 28}), 28u);
  const std::uint32_t expected[7] = {DATA + 0x1000, DATA, 4, 3 * PAGE_SIZE, 0x1000, 4, 0x20000};
  for (std::uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(guest.memory.ReadU32(info + 4 * i), expected[i]) << "word " << i;
  }
  EXPECT_EQ(guest.Returned("VirtualQuery", {crt_test::UNMAPPED, info, 28}), 28u);
  EXPECT_EQ(guest.memory.ReadU32(info + 16), 0x10000u) << "MEM_FREE";
  EXPECT_EQ(guest.Returned("VirtualQuery", {DATA, info, 27}), 0u) << "no room for the record";
  EXPECT_EQ(guest.Returned("VirtualProtect", {READ_ONLY, 16, 2, DATA + 8}), 1u);
  EXPECT_EQ(guest.memory.ReadU32(DATA + 8), 2u) << "PAGE_READONLY as it was";
  EXPECT_EQ(guest.Call("VirtualProtect", {READ_ONLY, 16, 4, DATA + 8}).kind,
            CallOutcome::Kind::Unsupported);
}

// A refused CreateFileW leaves its reason in the last error, which GetLastError reads back; a
// refusal the device names no code for, or a success, leaves the last error as it was.
TEST_F(CeCallsTest, ARefusedCreateFileSetsTheLastErrorItsReasonGives) {
  constexpr std::uint32_t WRITE = ACCESS_WRITE;
  constexpr std::uint32_t INVALID_HANDLE_VALUE = 0xFFFFFFFFu;
  constexpr std::uint32_t UNTOUCHED = 1234;
  const std::uint32_t held = guest.Returned(
      "CreateFileW",
      {guest.PlaceWide(u"\\NANDFlash\\held.txt"), WRITE, SHARE_NONE, 0, CREATION_ALWAYS, 0, 0});
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const struct {
    const char16_t* name;
    std::uint32_t creation;
    std::uint32_t error;
  } cases[] = {
      {u"\\NANDFlash\\missing.txt", CREATION_OPEN_EXISTING, 2},  // ERROR_FILE_NOT_FOUND
      {u"\\NoSuchFolder\\new.txt", CREATION_ALWAYS, 3},          // ERROR_PATH_NOT_FOUND
      {u"\\NANDFlash\\held.txt", CREATION_ALWAYS, 32},           // ERROR_SHARING_VIOLATION
      {u"\\NANDFlash\\new.txt", 1, 87},               // CREATE_NEW: ERROR_INVALID_PARAMETER
      {u"NOR9:", CREATION_OPEN_EXISTING, UNTOUCHED},  // a device: no code known
  };
  for (const auto& c : cases) {
    guest.runtime->SetLastError(UNTOUCHED);
    const std::string what(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    EXPECT_EQ(guest.Returned("CreateFileW",
                             {guest.PlaceWide(c.name), WRITE, SHARE_NONE, 0, c.creation, 0, 0}),
              INVALID_HANDLE_VALUE)
        << what;
    EXPECT_EQ(guest.Returned("GetLastError", {}), c.error) << what;
  }
  guest.runtime->SetLastError(UNTOUCHED);
  EXPECT_NE(guest.Returned("CreateFileW", {guest.PlaceWide(u"\\NANDFlash\\other.txt"), WRITE,
                                           SHARE_NONE, 0, CREATION_ALWAYS, 0, 0}),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(guest.Returned("GetLastError", {}), UNTOUCHED);
}

}  // namespace
}  // namespace fw::emulator

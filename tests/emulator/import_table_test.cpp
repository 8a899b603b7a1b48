// The import table: one answer a name, and a name answered twice refused with both places named.
#include "emulator/import_table.h"

#include <gtest/gtest.h>

#include <string>

#include "emulator/ce_calls.h"
#include "tests/emulator/c_runtime_fixture.h"
#include "tests/platform/sim/sim_test_helpers.h"

namespace fw::emulator {
namespace {

// Registers handlers in an import table by library and name, then asks Complete whether the set is
// sound and Find which handler a name gets. Answering makes handlers that differ only in the value
// they return, so a call shows which Add supplied the one found. The second test puts the CE calls
// into the guest fixture's own table.
ImportHandler Answering(std::uint32_t value) {
  return [value](GuestCall&) { return CallOutcome::Return(value); };
}

TEST(ImportTable, ANameAnsweredTwiceIsRefusedWithBothPlaces) {
  ImportTable table;
  table.Add("COREDLL.dll", "Sleep", Answering(1));
  // __LINE__ - 1 is the line of the Add just above, so the two must stay adjacent.
  const int first = __LINE__ - 1;
  table.Add("COREDLL.dll", "GetLastError", Answering(2));
  EXPECT_TRUE(table.Complete().ok());

  // The library's case does not make it another import.
  table.Add("coredll.dll", "Sleep", Answering(3));
  const int second = __LINE__ - 1;
  const Expected<void> complete = table.Complete();
  ASSERT_FALSE(complete.ok());
  const std::string file = __FILE__;
  EXPECT_EQ(complete.error(), "coredll.dll!Sleep is answered twice, at " + file + ":" +
                                  std::to_string(first) + " and at " + file + ":" +
                                  std::to_string(second));

  // The first answer stands.
  GuestMemory memory;
  const std::uint32_t registers[4] = {};
  GuestCall call("Sleep", memory, registers, 0);
  const ImportHandler* sleep = table.Find("COREDLL.dll", "Sleep");
  ASSERT_NE(sleep, nullptr);
  // 1 comes from the first Add; a 3 would mean the later one had replaced it.
  EXPECT_EQ((*sleep)(call).value, 1u);
}

TEST(ImportTable, TheRunnersCallsAndRuntimeAnswerEachNameOnce) {
  crt_test::CRuntimeGuest guest;
  test::TestDevice device;
  CeCalls ce(device.platform(), GuestModule{});
  ce.AddTo(guest.table, "STOREAPI.dll");
  const Expected<void> complete = guest.table.Complete();
  EXPECT_TRUE(complete.ok()) << complete.error();
  EXPECT_NE(guest.table.Find("COREDLL.dll", "RegOpenKeyExW"), nullptr);
  EXPECT_NE(guest.table.Find("STOREAPI.dll", "DismountStore"), nullptr);
}

}  // namespace
}  // namespace fw::emulator

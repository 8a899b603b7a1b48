// The thread's last error, the interlocked calls on a guest word, and CE's thread local storage.
#include <gtest/gtest.h>

#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::CRuntimeGuest;
using crt_test::READ_ONLY;
using crt_test::UNMAPPED;

constexpr std::uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

TEST(CRuntimeThread, TheLastErrorIsTheOneLastSet) {
  CRuntimeGuest guest;
  EXPECT_EQ(guest.Returned("GetLastError", {}), 0u);
  guest.Returned("SetLastError", {1168});
  EXPECT_EQ(guest.Returned("GetLastError", {}), 1168u);
}

TEST(CRuntimeThread, InterlockedCallsChangeAnAlignedWord) {
  CRuntimeGuest guest;
  const std::uint32_t word = guest.PlaceBytes(std::string(8, '\0'));
  EXPECT_EQ(guest.Returned("InterlockedIncrement", {word}), 1u) << "the new value";
  EXPECT_EQ(guest.Returned("InterlockedIncrement", {word}), 2u);
  EXPECT_EQ(guest.Returned("InterlockedDecrement", {word}), 1u);
  EXPECT_EQ(guest.Returned("InterlockedDecrement", {word}), 0u);
  EXPECT_EQ(guest.Returned("InterlockedDecrement", {word}), 0xFFFFFFFFu);
  EXPECT_EQ(guest.memory.ReadU32(word), 0xFFFFFFFFu);
  // Exchanged only when the word holds the comperand; the answer is the word before.
  EXPECT_EQ(guest.Returned("InterlockedCompareExchange", {word, 7, 5}), 0xFFFFFFFFu);
  EXPECT_EQ(guest.memory.ReadU32(word), 0xFFFFFFFFu);
  EXPECT_EQ(guest.Returned("InterlockedCompareExchange", {word, 7, 0xFFFFFFFFu}), 0xFFFFFFFFu);
  EXPECT_EQ(guest.memory.ReadU32(word), 7u);
  EXPECT_EQ(guest.memory.ReadU32(word + 4), 0u) << "the word after is untouched";

  for (const char* call :
       {"InterlockedIncrement", "InterlockedDecrement", "InterlockedCompareExchange"}) {
    EXPECT_EQ(guest.Faulted(call, {word + 2, 0, 7}),
              std::string(call) +
                  " was passed a word at 0x00010002, which is not 4-byte aligned (the device "
                  "raises a misalignment there)");
    EXPECT_EQ(guest.Faulted(call, {READ_ONLY, 0, 0}),
              std::string(call) +
                  " was passed a word of 4 bytes at 0x00020000, where it cannot write them");
    EXPECT_EQ(guest.Faulted(call, {UNMAPPED, 0, 0}),
              std::string(call) +
                  " was passed a word of 4 bytes at 0x00050000, where it cannot write them");
  }
  EXPECT_EQ(guest.memory.ReadU32(word), 7u);
}

TEST(CRuntimeThread, TlsSlotsAreHandedOutFreedAndReadAsCeDocuments) {
  CRuntimeGuest guest;
  const std::uint32_t first = guest.Returned("TlsCall", {0, 0});
  EXPECT_EQ(first, 0u);
  EXPECT_TRUE(guest.Returned("TlsSetValue", {first, 0xCAFE}));
  guest.Returned("SetLastError", {5});
  EXPECT_EQ(guest.Returned("TlsGetValue", {first}), 0xCAFEu);
  EXPECT_EQ(guest.Returned("GetLastError", {}), 0u) << "a value read back clears the last error";

  // Every slot handed out once, then none.
  for (std::uint32_t slot = 1; slot < TLS_SLOTS; ++slot)
    EXPECT_EQ(guest.Returned("TlsCall", {0, 0}), slot);
  EXPECT_EQ(guest.Returned("TlsCall", {0, 0}), TLS_OUT_OF_INDEXES);
  // A freed slot is handed out again, its value cleared; a slot not in use does not free.
  EXPECT_EQ(guest.Returned("TlsCall", {1, first}), 1u);
  EXPECT_EQ(guest.Returned("TlsCall", {1, first}), 0u);
  EXPECT_EQ(guest.Returned("TlsCall", {1, TLS_SLOTS}), 0u);
  EXPECT_EQ(guest.Returned("TlsCall", {0, 0}), first);
  EXPECT_EQ(guest.Returned("TlsGetValue", {first}), 0u);

  // Past the slots both fail, and leave the last error as it was.
  guest.Returned("SetLastError", {5});
  EXPECT_EQ(guest.Returned("TlsGetValue", {TLS_SLOTS}), 0u);
  EXPECT_EQ(guest.Returned("TlsSetValue", {TLS_SLOTS, 1}), 0u);
  EXPECT_EQ(guest.Returned("GetLastError", {}), 5u);

  EXPECT_EQ(
      guest.Faulted("TlsCall", {2, 0}),
      "TlsCall was passed function 2, which is neither TLS_FUNCALLOC (0) nor TLS_FUNCFREE (1)");
}

}  // namespace
}  // namespace fw::emulator

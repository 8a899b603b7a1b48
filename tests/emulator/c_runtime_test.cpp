// The C runtime's regions in the guest and the imports it answers.
#include "emulator/c_runtime.h"

#include <gtest/gtest.h>

#include "tests/emulator/c_runtime_fixture.h"

namespace fw::emulator {
namespace {

using crt_test::RecordingConsole;

TEST(CRuntime, AnswersEveryImportOfTheProgramsRuntime) {
  crt_test::CRuntimeGuest guest;
  const char* const imports[] = {"malloc",
                                 "free",
                                 "realloc",
                                 "memchr",
                                 "memcmp",
                                 "memcpy",
                                 "memmove",
                                 "memset",
                                 "strcmp",
                                 "strcpy",
                                 "strlen",
                                 "strncmp",
                                 "wcslen",
                                 "mbstowcs",
                                 "sprintf",
                                 "wsprintfW",
                                 "_fpreset",
                                 "_fcloseall",
                                 "fputc",
                                 "fputs",
                                 "fwrite",
                                 "fflush",
                                 "fgetc",
                                 "_getstdfilex",
                                 "GetLastError",
                                 "SetLastError",
                                 "InterlockedIncrement",
                                 "InterlockedDecrement",
                                 "InterlockedCompareExchange",
                                 "TlsGetValue",
                                 "TlsSetValue",
                                 "TlsCall"};
  for (const char* name : imports) {
    EXPECT_NE(guest.table.Find("coredll.dll", name), nullptr) << name;
  }
  EXPECT_EQ(guest.table.Find("COREDLL.dll", "fopen"), nullptr);
}

TEST(CRuntime, MapsItsRegionsOnlyWhereTheyFit) {
  GuestMemory memory;
  RecordingConsole console;
  ASSERT_TRUE(memory.Map("image", 0x10000, PAGE_SIZE, ACCESS_READ));
  const struct {
    CRuntimeLayout layout;
    const char* expected;
  } refused[] = {
      {{0x10000, 0x1000, 0x80000},
       "the C runtime's heap at 0x00010000 is not page-aligned or overlaps a mapped region"},
      {{0x40010, 0x1000, 0x80000},
       "the C runtime's heap at 0x00040010 is not page-aligned or overlaps a mapped region"},
      {{0x40000, 0, 0x80000},
       "the C runtime's heap of 0 bytes at 0x00040000 is empty or reaches the top of the address "
       "space"},
      {{0xFFFF0000u, 0x10000, 0x80000},
       "the C runtime's heap of 65536 bytes at 0xFFFF0000 is empty or reaches the top of the "
       "address space"},
      {{0x40000, 0x1000, 0x10000},
       "the C runtime's FILE records at 0x00010000 are not page-aligned or overlap a mapped "
       "region"},
  };
  for (const auto& c : refused) {
    GuestMemory fresh;
    ASSERT_TRUE(fresh.Map("image", 0x10000, PAGE_SIZE, ACCESS_READ));
    const Expected<std::unique_ptr<CRuntime>> created = CRuntime::Create(fresh, console, c.layout);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error(), c.expected);
  }

  // A heap of 256 MiB, as the runner gives the program.
  const Expected<std::unique_ptr<CRuntime>> created =
      CRuntime::Create(memory, console, {0x10000000u, 0x10000000u, 0x80000});
  ASSERT_TRUE(created.ok()) << created.error();
  const GuestRegion* heap = memory.RegionOf(0x1FFFFFFFu);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(heap->name, "heap");
  EXPECT_EQ(heap->access, ACCESS_READ | ACCESS_WRITE);
  const GuestRegion* files = memory.RegionOf(0x80000);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->name, "stdio");
  EXPECT_EQ((*created)->StandardFile(2), 0x80000u + 2 * FILE_RECORD_SIZE);
}

}  // namespace
}  // namespace fw::emulator

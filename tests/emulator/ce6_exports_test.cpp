// The built-in CE 6 export list: every name of the project's list, and nothing near one.
#include "emulator/ce6_exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fw::emulator {
namespace {

TEST(Ce6Exports, HoldsEveryNameOfTheProjectsList) {
  std::ifstream list(FW_CE6_EXPORT_LIST);
  ASSERT_TRUE(list) << FW_CE6_EXPORT_LIST;
  std::size_t count = 0;
  for (std::string name; std::getline(list, name); ++count) {
    EXPECT_TRUE(IsCe6CoreExport(name)) << name;
  }
  EXPECT_EQ(count, 1664u);
}

TEST(Ce6Exports, ComparesWholeNamesExactly) {
  for (const char* name : {"GetTickCount64", "gettickcount", "GETTICKCOUNT", "GetTickCoun",
                           "CreateFile", "CreateFileA", "CreateFileW ", "", "ExitProcess"}) {
    EXPECT_FALSE(IsCe6CoreExport(name)) << '"' << name << '"';
  }
  for (const char* name : {"GetTickCount", "CreateFileW", "AFS_CloseAllFileHandles", "wcslen"}) {
    EXPECT_TRUE(IsCe6CoreExport(name)) << name;
  }
}

}  // namespace
}  // namespace fw::emulator

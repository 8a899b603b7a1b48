// A temporary folder of a test's own, removed with everything in it when the test is done.
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fw::test {
namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  std::string pattern = (temp / (std::string(prefix) + "-XXXXXX")).string();
  if (ec || ::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "TempFolder: cannot make a folder like %s\n", pattern.c_str());
    std::abort();
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);  // a leftover temporary folder harms no test
}

}  // namespace fw::test

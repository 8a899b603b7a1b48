// A temporary folder of a test's own, removed with everything in it when the test is done.
#pragma once

#include <filesystem>
#include <string_view>

namespace fw::test {

class TempFolder {
 public:
  // A new empty folder named after prefix in the system's temporary folder. A test that cannot
  // have one cannot run: the program ends with a message.
  explicit TempFolder(std::string_view prefix = "fw-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fw::test

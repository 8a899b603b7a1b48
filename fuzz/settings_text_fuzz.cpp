// Fuzzes the check of the settings files left in \NANDFlash (the runner's show reads them from
// the device folder): any bytes split into lines or fail with a reason, split lines join back to
// the same bytes, and the lan file check answers for every interface.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/settings_files.h"

namespace {

void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "settings_text_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::vector<std::uint8_t> Join(const std::vector<std::u16string>& lines) {
  std::vector<std::uint8_t> bytes;
  for (const std::u16string& line : lines) {
    for (const char16_t c : line + u"\n") {
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly-sized copy, so that any read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const fw::Expected<std::vector<std::u16string>> lines =
      fw::tools::SplitSettingsText(std::span<const std::uint8_t>(copy));
  if (!lines) {
    if (lines.error().empty()) Fail("a refusal without its reason");
    return 0;
  }
  if (Join(*lines) != copy) Fail("the lines do not join back to the bytes");
  for (const std::u16string& line : *lines) {
    for (const char16_t c : line) {
      if (c == u'\n' || c == u'\r' || c == 0) Fail("a line holding a line break or a zero");
    }
  }
  for (std::uint32_t lan = 1; lan <= 3; ++lan) {
    const fw::Expected<void> checked = fw::tools::CheckLanLines(lan, *lines);
    if (!checked && checked.error().empty()) Fail("a lan file refused without a reason");
    // Only interface 1 has a further form (its default), so what suits 2 and 3 suits 1.
    if (lan > 1 && checked && !fw::tools::CheckLanLines(1, *lines)) {
      Fail("a lan file good for interface 2 or 3 but not for 1");
    }
  }
  return 0;
}

// Fuzzes the payload checker on arbitrary bytes: the image, description and module checks never
// read outside the bytes given, and their verdicts hold up under small changes to the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/payload_checker.h"
#include "platform/bytes.h"

namespace {

void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "payload_check_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void ExpectNamed(const fw::Expected<void>& verdict, std::string_view file) {
  if (!verdict && verdict.error().rfind(std::string(file) + ": ", 0) != 0) {
    Fail("fault that does not begin with its file's name", verdict.error());
  }
}

// The key followed by at least one byte, as the description is searched when it is shown.
bool HasKeyWithByteAfter(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at + key.size() < text.size(); ++at) {
    if (text.compare(at, key.size(), key) == 0) return true;
  }
  return false;
}

void CheckImage(std::span<const std::uint8_t> bytes) {
  const fw::Expected<void> verdict = fw::payload::CheckBinImage(bytes.data(), bytes.size());
  ExpectNamed(verdict, fw::payload::IMAGE_FILE);
  if (verdict.error() != fw::payload::CheckBinImage(bytes).error()) {
    Fail("the two overloads disagree", verdict.error());
  }
  if (!verdict) return;

  // A good image ends exactly with its closing record: one byte less or more is a fault.
  const std::vector<std::uint8_t> shorter(bytes.begin(), bytes.end() - 1);
  if (fw::payload::CheckBinImage(shorter)) Fail("a good image cut by one byte passes");
  std::vector<std::uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  if (fw::payload::CheckBinImage(longer)) Fail("a good image with one byte more passes");

  // The first record's first data byte changed: its checksum no longer matches.
  const std::size_t lengthAt = fw::payload::BIN_HEADER_SIZE + 4;
  const std::uint32_t length = fw::LoadLe32(bytes.data() + lengthAt);
  if (length != 0) {
    std::vector<std::uint8_t> changed(bytes.begin(), bytes.end());
    ++changed[fw::payload::BIN_HEADER_SIZE + fw::payload::BIN_RECORD_HEADER_SIZE];
    if (fw::payload::CheckBinImage(changed)) Fail("a good image with a changed data byte passes");
  }
}

void CheckDescription(std::span<const std::uint8_t> bytes) {
  const fw::Expected<void> verdict = fw::payload::CheckDescription(bytes);
  ExpectNamed(verdict, fw::payload::DESCRIPTION_FILE);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // UTF-16 is refused whatever it holds.
  const bool shows = !fw::payload::LooksLikeUtf16(bytes) &&
                     HasKeyWithByteAfter(text, "\"ModelName\"=\"") &&
                     HasKeyWithByteAfter(text, "\"Version\"=\"");
  if (shows != verdict.ok()) Fail("the verdict differs from what would be shown", verdict.error());
}

void CheckModule(std::span<const std::uint8_t> bytes) {
  const fw::Expected<void> verdict = fw::payload::CheckModule(bytes, "norfmd.dll");
  ExpectNamed(verdict, "norfmd.dll");
  const bool library = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
  if (library != verdict.ok()) Fail("the module verdict is wrong", verdict.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly-sized copy, so that any read past the end is caught.
  const std::vector<std::uint8_t> copy(data, data + size);
  const std::span<const std::uint8_t> bytes(copy.data(), copy.size());
  CheckImage(bytes);
  CheckDescription(bytes);
  CheckModule(bytes);
  return 0;
}

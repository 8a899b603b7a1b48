// Fuzzes the firmware description scan: any description entry prints exactly the line the
// model and version keys call for, and nothing past the entry's last byte is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "device/firmware_description.h"
#include "device/payload_store.h"
#include "platform/platform.h"
#include "tests/support/forwarding_platform.h"

namespace {

// Only the console does anything; every other service fails, as none should be called.
class ConsoleOnlyPlatform final : public fw::test::ForwardingPlatform {
 public:
  ConsoleOnlyPlatform() : ForwardingPlatform(failing_) {}

  std::u16string output;

  void ConsolePrint(fw::TextView text) override { output.append(text.data(), text.size()); }
  void ConsolePrint(fw::ByteTextView text) override {
    for (const char c : text) output.push_back(static_cast<unsigned char>(c));
  }

 private:
  // The base only keeps the reference; the member is built before any call can reach it.
  fw::test::FailingPlatform failing_;
};

// The bytes after the first key that leaves at least one byte after it, up to the next double
// quote or the end; nothing when there is no such key.
std::u16string ExpectedValue(std::string_view text, std::string_view key) {
  std::u16string value;
  for (std::size_t at = 0; at + key.size() < text.size(); ++at) {
    if (text.compare(at, key.size(), key) != 0) continue;
    for (std::size_t i = at + key.size(); i < text.size() && text[i] != '"'; ++i) {
      value.push_back(static_cast<unsigned char>(text[i]));
    }
    break;
  }
  return value;
}

std::u16string ExpectedOutput(std::string_view text) {
  if (text.empty()) return u"SizeofResource failed\n";
  return u"The new firmware is " + ExpectedValue(text, "\"ModelName\"=\"") + u" " +
         ExpectedValue(text, "\"Version\"=\"") + u"\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > UINT32_MAX) return 0;
  // Exactly sized on the heap: a read past the entry's last byte is an ASan report.
  const std::unique_ptr<std::uint8_t[]> entry = std::make_unique<std::uint8_t[]>(size);
  if (size != 0) std::memcpy(entry.get(), data, size);
  // An entry of the other type with the same id must not be the one shown.
  static constexpr std::uint8_t DECOY[] = "\"ModelName\"=\"decoy\"\"Version\"=\"decoy\"";
  const fw::MemoryPayloadStore store({
      fw::PayloadEntry{u"DRIVER", fw::FIRMWARE_DESCRIPTION_ID, DECOY, sizeof DECOY - 1},
      fw::PayloadEntry{u"FIRMWARE", fw::FIRMWARE_DESCRIPTION_ID, entry.get(),
                       static_cast<std::uint32_t>(size)},
  });
  ConsoleOnlyPlatform platform;
  fw::ShowFirmwareDescription(platform, store);

  const std::u16string expected =
      ExpectedOutput(std::string_view(reinterpret_cast<const char*>(data), size));
  if (platform.output != expected) {
    std::fprintf(stderr, "description_fuzz: printed %zu characters, expected %zu\n",
                 platform.output.size(), expected.size());
    std::abort();
  }
  return 0;
}

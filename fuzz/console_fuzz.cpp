// Fuzzes the console input: the bytes an operator types, as the simulated device decodes them
// (UTF-8, each bad byte one U+FFFD) and as the dialogue reads them, ending at the end of input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dialogue.h"
#include "platform/host/text.h"
#include "platform/platform.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/sim_platform.h"

namespace {

void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "console_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Scripted input that each fuzz input replaces.
class RefillableConsole final : public fw::sim::SimConsole {
 public:
  void Refill(std::string_view input) {
    input_ = input;
    pos_ = 0;
  }
  void Write(std::string_view) override {}
  int ReadByte() override {
    return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : -1;
  }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

// One small device, made once for the whole fuzzing process and its folder removed when the
// process exits: making a device per input would cost a hundred times the input itself.
class Device {
 public:
  Device()
      : dir_(std::filesystem::temp_directory_path() /
             ("console_fuzz." + std::to_string(::getpid()))) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    fw::sim::InitOptions init;
    init.geometry = fw::sim::NorGeometry{512, 512, 4};
    if (const fw::Expected<void> made = fw::sim::InitDeviceFolder(dir_, init); !made) {
      Fail("no device folder", made.error());
    }
  }
  ~Device() {
    platform_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The device's console with this input. The device's console is not read again once its
  // input has ended, as on the device: each input is a new boot of the platform over the folder.
  fw::Platform& WithInput(std::string_view input) {
    console_.Refill(input);
    platform_.reset();
    fw::sim::SimOptions options;
    options.console = &console_;
    auto opened = fw::sim::SimPlatform::Open(dir_, options);
    if (!opened) Fail("the device folder does not open", opened.error());
    platform_ = std::move(*opened);
    return *platform_;
  }

 private:
  std::filesystem::path dir_;
  RefillableConsole console_;
  std::unique_ptr<fw::sim::SimPlatform> platform_;
};

Device& TheDevice() {
  static Device device;
  return device;
}

// Every character the console gives, up to the end of input, which then stays.
void CheckDecoding(std::string_view bytes, const std::u16string& expected) {
  fw::Platform& platform = TheDevice().WithInput(bytes);
  std::u16string read;
  for (;;) {
    const std::int32_t c = platform.ConsoleReadChar();
    if (c == fw::CONSOLE_END_OF_INPUT) break;
    if (c < 0 || c > 0xFFFF) Fail("a character outside 16 bits");
    read.push_back(static_cast<char16_t>(c));
    if (read.size() > bytes.size()) Fail("more characters than bytes");
  }
  if (read != expected) Fail("the console decodes differently from the text helpers");
  if (platform.ConsoleReadChar() != fw::CONSOLE_END_OF_INPUT) Fail("input after its end");
}

// The confirmation takes one character; each question the first Y, y, N or n after it, and
// its silent answer once the input has ended.
void CheckDialogue(std::string_view bytes, const std::u16string& chars) {
  fw::Platform& platform = TheDevice().WithInput(bytes);
  const char16_t confirmation = fw::ReadConfirmation(platform, false);
  if (confirmation != (chars.empty() ? u'\0' : chars[0])) Fail("the confirmation read wrong");
  std::size_t at = chars.empty() ? 0 : 1;
  for (const bool silentAnswer : {true, true, false}) {
    std::optional<bool> expected;
    while (at < chars.size() && !expected) {
      const char16_t c = chars[at++];
      if (c == u'Y' || c == u'y') expected = true;
      if (c == u'N' || c == u'n') expected = false;
    }
    const bool answer =
        fw::ReadYesNo(platform, false, silentAnswer ? u"Y\n" : u"N\n", silentAnswer);
    if (answer != expected.value_or(silentAnswer)) Fail("a question answered wrong");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string chars = fw::Utf8ToUtf16(bytes);
  CheckDecoding(bytes, chars);
  CheckDialogue(bytes, chars);
  return 0;
}

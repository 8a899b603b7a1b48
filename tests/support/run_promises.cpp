// What every whole run on a faulty or power-cut device must keep, on a small image over both chips.
#include "tests/support/run_promises.h"

namespace fw::test::promises {

std::vector<ChipPiece> ImagePieces(std::uint32_t pieceSize) {
  std::vector<ChipPiece> pieces;
  for (std::uint32_t done = 0; done < IMAGE_SIZE; done += pieceSize) {
    const bool onFlash1 = done < FLASH1_IMAGE_BYTES;
    const std::uint64_t chipOffset = onFlash1 ? RESERVED_BYTES + done : done - FLASH1_IMAGE_BYTES;
    pieces.push_back({onFlash1 ? 1u : 2u, static_cast<std::uint32_t>(chipOffset / pieceSize),
                      chipOffset, done, std::min(pieceSize, IMAGE_SIZE - done)});
  }
  return pieces;
}

Chips PrepareChips(TestDevice& device, Start start, std::span<const std::uint8_t> image) {
  if (start != Start::OlderImage) {
    for (const ChipPiece& block : ImageBlocks()) {
      std::fill_n(device.platform().chip(block.chip).begin() +
                      static_cast<std::ptrdiff_t>(block.chipOffset),
                  BLOCK, 0xFF);
    }
  }
  if (start == Start::SameImage) {
    for (const ChipPiece& sector : ImageSectors()) {
      std::copy_n(image.begin() + sector.imageOffset, sector.imageBytes,
                  device.platform().chip(sector.chip).begin() +
                      static_cast<std::ptrdiff_t>(sector.chipOffset));
    }
  }
  return CopyChips(device);
}

std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  if (std::memcmp(a, b, n) == 0) return n;
  return static_cast<std::size_t>(std::mismatch(a, a + n, b).first - a);
}

::testing::AssertionResult ReservedAreaUntouched(TestDevice& device) {
  const std::size_t at = FirstDifference(device.platform().chip(1).data(),
                                         InitialReservedArea().data(), RESERVED_BYTES);
  if (at == RESERVED_BYTES) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "flash 1 byte 0x" << std::hex << at << " of the reserved area was changed";
}

::testing::AssertionResult OutsideImageUnchanged(TestDevice& device, const Chips& before) {
  const ChipPiece last = ImageBlocks().back();
  const std::size_t from = last.chipOffset + BLOCK;
  const std::size_t at = FirstDifference(device.platform().chip(last.chip).data() + from,
                                         before[last.chip].data() + from, CHIP_BYTES - from);
  if (at == CHIP_BYTES - from) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "flash " << last.chip << " byte 0x" << std::hex
                                       << from + at << " beyond the image's blocks was changed";
}

bool HoldsImage(TestDevice& device, std::span<const std::uint8_t> image) {
  const std::span<const std::uint8_t> flash1 = device.platform().chip(1);
  const std::span<const std::uint8_t> flash2 = device.platform().chip(2);
  return std::memcmp(image.data(), flash1.data() + RESERVED_BYTES, FLASH1_IMAGE_BYTES) == 0 &&
         std::memcmp(image.data() + FLASH1_IMAGE_BYTES, flash2.data(),
                     image.size() - FLASH1_IMAGE_BYTES) == 0;
}

::testing::AssertionResult ImageProgrammed(TestDevice& device,
                                           std::span<const std::uint8_t> image) {
  if (!HoldsImage(device, image)) {
    return ::testing::AssertionFailure() << "the chips do not hold the image";
  }
  const ChipPiece last = ImageBlocks().back();
  const std::span<const std::uint8_t> chip = device.platform().chip(last.chip);
  const auto tail = chip.subspan(last.chipOffset + last.imageBytes, BLOCK - last.imageBytes);
  if (!std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    return ::testing::AssertionFailure() << "the rest of the image's last block is not erased";
  }
  return ::testing::AssertionSuccess();
}

SettingsSnapshot ReadSettings(const TestDevice& device) {
  SettingsSnapshot snapshot;
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    snapshot.exists[i] = device.FileExists(SETTINGS_FILES[i]);
    snapshot.bytes[i] = device.ReadFile(SETTINGS_FILES[i]);
  }
  return snapshot;
}

::testing::AssertionResult SettingsSaved(const TestDevice& device) {
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    if (!device.FileExists(SETTINGS_FILES[i]) ||
        device.ReadFile(SETTINGS_FILES[i]) != Utf16Le(SAVED_SETTINGS[i])) {
      return ::testing::AssertionFailure() << "settings file " << i << " is not as saved";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SettingsLeft(const TestDevice& device, const SettingsSnapshot& before,
                                        bool formatted) {
  const SettingsSnapshot now = ReadSettings(device);
  for (std::size_t i = 0; i < SETTINGS_FILES.size(); ++i) {
    const bool kept = now.exists[i] == before.exists[i] && now.bytes[i] == before.bytes[i];
    if (!kept && !(formatted && !now.exists[i])) {
      return ::testing::AssertionFailure() << "settings file " << i << " was changed";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DriversRemoved(TestDevice& device) {
  if (DeviceLoaded(device, u"NOR1:") || DeviceLoaded(device, u"NOR2:")) {
    return ::testing::AssertionFailure() << "a flash driver is still loaded";
  }
  if (device.FileExists(u"\\norfmd1.dll") || device.FileExists(u"\\norfmd2.dll")) {
    return ::testing::AssertionFailure() << "a driver module file is left";
  }
  if (device.platform().OpenHandleCount() != 0) {
    return ::testing::AssertionFailure()
           << device.platform().OpenHandleCount() << " handles are left open";
  }
  return ::testing::AssertionSuccess();
}

std::uint32_t CountFlashRequests(const TestDevice& device) {
  using namespace sim::nor_request;
  return static_cast<std::uint32_t>(
      CountRequests(device, ERASE_BLOCK) + CountRequests(device, WRITE_SECTOR) +
      CountRequests(device, READ_SECTOR) + CountRequests(device, ERASE_NAND_BLOCK));
}

std::vector<std::string> FaultLines(std::string_view transcript) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < transcript.size()) {
    std::size_t end = transcript.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = transcript.size();
    const std::string_view piece = transcript.substr(start, end - start);
    if (piece.find("Error") != std::string_view::npos ||
        piece.find("fail") != std::string_view::npos) {
      // The erase messages open and close with "\r\n"; the others end in "\n".
      const bool erase = piece.rfind("Erase fail", 0) == 0;
      const std::size_t from = erase && start >= 2 ? start - 2 : start;
      const std::size_t to = std::min(transcript.size(), end + (erase ? 2 : 1));
      lines.emplace_back(transcript.substr(from, to - from));
    }
    start = end + 1;
  }
  return lines;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TestDeviceOptions DeviceOptions(bool legacy, std::vector<sim::Fault> faults) {
  TestDeviceOptions options;
  options.legacy = legacy;
  options.geometry = CHIPS;
  options.faults = std::move(faults);
  return options;
}

}  // namespace fw::test::promises

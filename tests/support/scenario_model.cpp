// What whole runs must print and leave behind: the console texts, the settings files, and for the
// programming phases and the NAND format a model of the chips.
#include "tests/support/scenario_model.h"

namespace fw::test::scenario {

std::string Identification(std::string_view objectId, std::string_view version) {
  return std::string(objectId) + "\n" + "Current Version is " + std::string(version) + "\n";
}

std::string Opening(std::string_view version, std::string_view confirmationShown) {
  return Identification(EXPECTED_ID, version) + std::string(DESCRIPTION_LINE) +
         std::string(WELCOME) + std::string(confirmationShown);
}

std::string ClosingQuestions(std::string_view network, std::string_view autolaunch,
                             std::string_view reboot) {
  return std::string(NETWORK_QUESTION) + std::string(network) + std::string(AUTOLAUNCH_QUESTION) +
         std::string(autolaunch) + std::string(REBOOT_QUESTION) + std::string(reboot);
}

std::string DeviceRegistry(std::string_view version, std::string_view objectId) {
  std::string text = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\SNMP\RFC1156Agent]
"SysObjectID"="$ID"

[HKEY_LOCAL_MACHINE\SOFTWARE\QUENVIK]
"Version"="$VERSION"

[HKEY_LOCAL_MACHINE\SOFTWARE\QUENVIK\STARTUP]
"Launch0"="\\NANDFlash\\hmi\\panel.exe"
"Options"="-rate 50%d"
"$LONG_NAME"="$LONG_DATA"

[HKEY_LOCAL_MACHINE\Comm\IXP4XXETHNPE1\Parms\TcpIp]
"EnableDHCP"=dword:00000001
"IpAddress"="192.168.1.50"
"Subnetmask"="255.255.255.0"
"DefaultGateway"="192.168.1.1"
"DNS"="192.168.1.2"
"WINS"="192.168.1.3"

[HKEY_LOCAL_MACHINE\Comm\IXP4XXETHNPE2\Parms\TcpIp]
"EnableDHCP"=dword:00000000
"IpAddress"="192.168.2.10"
"Subnetmask"="255.255.255.0"
"DefaultGateway"="192.168.2.1"
"DNS"="192.168.2.2"
"WINS"="192.168.2.3"

[HKEY_LOCAL_MACHINE\Comm\PCI\RTL81391\Parms\TcpIp]
"IpAddress"="10.0.0.5"
"Subnetmask"="255.0.0.0"
"DNS"=hex(7):31,00,30,00,2e,00,30,00,2e,00,30,00,2e,00,31,00,00,00,31,00,30,00,2e,00,\
  30,00,2e,00,30,00,2e,00,39,00,00,00,00,00

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Serial]
"Dll"="serial.dll"
"Prefix"="COM"
"Index"=dword:00000001

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\Battery]
"Dll"="battery.dll"
"Prefix"="BAT"
"Index"=dword:00000001

[HKEY_LOCAL_MACHINE\Drivers\BuiltIn\NANDDisk]
"Dll"="nandflash.dll"
"Prefix"="DSK"
"Index"=dword:00000001
)";
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"$ID", objectId},
      {"$VERSION", version},
      {"$LONG_NAME", LONG_LAUNCH_NAME},
      {"$LONG_DATA", LONG_LAUNCH_DATA},
  };
  for (const auto& [mark, fill] : fills) text.replace(text.find(mark), mark.size(), fill);
  return text;
}

std::u16string AutolaunchSaved() {
  std::u16string text = u"Launch0=\\NANDFlash\\hmi\\panel.exe\nOptions=-rate 50%d\n";
  std::string line = LONG_LAUNCH_NAME;
  line += "=";
  line += LONG_LAUNCH_DATA;
  line += "\n";
  for (const char c : line) text += static_cast<char16_t>(c);
  return text;
}

Chips NewDeviceChips(const sim::NorGeometry& geometry) {
  Chips chips{std::vector<std::uint8_t>(geometry.ChipBytes()),
              std::vector<std::uint8_t>(geometry.ChipBytes())};
  for (std::uint32_t number = 1; number <= 2; ++number) {
    for (std::size_t i = 0; i < chips[number].size(); ++i) {
      chips[number][i] = sim::InitialChipByte(number, i);
    }
  }
  return chips;
}

Chips UpdatedChips(const sim::NorGeometry& geometry, std::span<const std::uint8_t> image) {
  Chips chips = NewDeviceChips(geometry);
  const std::size_t flash1Area = geometry.ChipBytes() - 0xC0000;
  const std::size_t erasedBytes =
      (image.size() + geometry.blockSize - 1) / geometry.blockSize * geometry.blockSize;
  std::fill_n(chips.flash1.begin() + 0xC0000, std::min(erasedBytes, flash1Area), 0xFF);
  if (erasedBytes > flash1Area) std::fill_n(chips.flash2.begin(), erasedBytes - flash1Area, 0xFF);
  const std::size_t onFlash1 = std::min(image.size(), flash1Area);
  std::copy_n(image.begin(), onFlash1, chips.flash1.begin() + 0xC0000);
  std::copy(image.begin() + static_cast<std::ptrdiff_t>(onFlash1), image.end(),
            chips.flash2.begin());
  return chips;
}

Programming ModelProgramming(const sim::NorGeometry& geometry, std::span<const std::uint8_t> image,
                             const std::vector<sim::Fault>& faults, std::optional<Chips> start) {
  constexpr std::uint32_t RESERVED = 0xC0000;
  constexpr std::uint32_t LIMIT = 0x1E20000;
  constexpr std::uint32_t MAX_WRITES = 8;
  Programming run;
  run.chips = start ? std::move(*start) : NewDeviceChips(geometry);
  FaultCounter strikes(faults);
  const auto chip = [&run](std::uint32_t number) -> std::vector<std::uint8_t>& {
    return run.chips[number];
  };
  const std::uint32_t sectorSize = geometry.sectorSize;
  const std::uint32_t blockSize = geometry.blockSize;
  const auto length = static_cast<std::uint32_t>(image.size());
  const std::uint32_t sectorsPerChip = geometry.blockCount * blockSize / sectorSize;
  const std::uint32_t imageBlocks = length / blockSize + (length % blockSize != 0 ? 1 : 0);
  if (LIMIT / blockSize < imageBlocks) {
    run.text = TOO_LARGE;
    run.programmed = false;
    return run;
  }

  run.text += "\nErasing:\r";
  std::uint32_t erased = 0;
  for (std::uint32_t number = 1; number <= 2 && erased < imageBlocks; ++number) {
    for (std::uint32_t block = number == 1 ? RESERVED / blockSize : 0;
         block < geometry.blockCount && erased < imageBlocks; ++block) {
      ++run.eraseRequests;
      if (strikes.Strike(sim::FaultKind::Erase, number, block)) {
        run.text += Printf("\r\nErase fail at Flash %u - block %u\r\n", number, block);
      } else {
        std::fill_n(
            chip(number).begin() + static_cast<std::ptrdiff_t>(std::size_t{block} * blockSize),
            blockSize, 0xFF);
      }
      ++erased;
      run.text += Printf("\t\t%3u%%\r", erased * 100 / imageBlocks);
    }
  }
  run.text += "\rErase Complete...               \r\n";

  run.text += "\nUpdating:\r";
  bool verified = true;
  std::uint32_t number = 1;
  std::uint32_t sector = RESERVED / sectorSize;
  std::uint32_t done = 0;
  std::uint32_t writes = 0;
  std::int64_t lastProgress = -1;
  while (done < length) {
    const std::uint32_t chunk = std::min(sectorSize, length - done);
    const std::span<const std::uint8_t> source = image.subspan(done, chunk);
    const auto stored =
        chip(number).begin() + static_cast<std::ptrdiff_t>(std::size_t{sector} * sectorSize);
    ++run.writeRequests;
    if (strikes.Strike(sim::FaultKind::Write, number, sector)) {
      run.text += Printf("Flash %u Write Error: %u\n", number, sector);
    } else {
      for (std::uint32_t i = 0; i < sectorSize; ++i)
        stored[i] &= i < chunk ? source[i] : std::uint8_t{0xFF};
    }
    bool same = true;
    if (strikes.Strike(sim::FaultKind::Read, number, sector)) {
      run.text += Printf("Flash %u Read Error: %u\n", number, sector);
      verified = false;
    } else {
      same = std::equal(source.begin(), source.end(), stored);
      if (strikes.Strike(sim::FaultKind::Flip, number, sector)) same = false;
    }
    if (!same && ++writes == MAX_WRITES) {
      run.text += Printf("Flash %u Verify Error: %u\n", number, sector);
      verified = false;
      same = true;
    }
    if (same) {
      ++sector;
      done += chunk;
      writes = 0;
    }
    const std::uint32_t progress =
        length < 1024 ? done * 1000 / length : ((done >> 10) * 1000) / (length >> 10);
    if (progress != lastProgress) {
      lastProgress = progress;
      run.text += Printf("\t\t%3u.%u%%\r", progress / 10, progress % 10);
    }
    if (sector == sectorsPerChip) {
      if (number == 2) break;
      number = 2;
      sector = 0;
    }
  }
  run.text += "\rUpdate Complete...                  \r\n";
  if (!verified || done < length) {
    run.text += VERIFICATION_FAILED;
    run.programmed = false;
  }
  return run;
}

std::string ModelNandFormat(const std::vector<sim::Fault>& faults) {
  FaultCounter strikes(faults);
  std::string text = "\nLow level format NANDFLASH:\r";
  std::uint32_t total = 0;
  for (std::uint32_t block = 0; block < 2048; ++block) {
    if (strikes.Strike(sim::FaultKind::Nand, 0, block)) {
      text += Printf("\r\nErase fail at NANDFLASH - block %u\r\n", block);
    }
    total += 100;
    text += Printf("\t\t\t\t%3u%%\r", total >> 11);
  }
  text += "\rLow level format NANDFLASH complete...               \r\n";
  text += "Reboot...\r\n";
  return text;
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

::testing::AssertionResult SameTranscript(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.begin() + std::min(actual.size(), expected.size()),
                    expected.begin())
          .first -
      actual.begin());
  const std::size_t from = at < 120 ? 0 : at - 120;
  return ::testing::AssertionFailure()
         << "transcripts part at byte " << at << " (actual " << actual.size() << " bytes, expected "
         << expected.size() << ")\n  before: \"" << Escaped(actual.substr(from, at - from))
         << "\"\n  actual: \"" << Escaped(actual.substr(at, 160)) << "\"\nexpected: \""
         << Escaped(expected.substr(at, 160)) << "\"";
}

::testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual,
                                     std::span<const std::uint8_t> expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size();
  }
  const auto parted = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (parted.first == actual.end()) return ::testing::AssertionSuccess();
  std::ostringstream where;
  where << std::hex << "first difference at 0x" << (parted.first - actual.begin()) << ": 0x"
        << int{*parted.first} << ", expected 0x" << int{*parted.second};
  return ::testing::AssertionFailure() << where.str();
}

std::vector<std::string> PhaseLines(std::string_view text, std::string_view heading,
                                    std::string_view closing) {
  std::vector<std::string> lines;
  const std::size_t begin = text.find(heading);
  if (begin == std::string_view::npos) return lines;
  const std::size_t end = text.find(closing, begin + heading.size());
  std::string_view phase = text.substr(begin + heading.size(), end - begin - heading.size());
  while (!phase.empty()) {
    const std::size_t cr = phase.find('\r');
    lines.emplace_back(phase.substr(0, cr == std::string_view::npos ? phase.size() : cr + 1));
    phase.remove_prefix(cr == std::string_view::npos ? phase.size() : cr + 1);
  }
  return lines;
}

}  // namespace fw::test::scenario

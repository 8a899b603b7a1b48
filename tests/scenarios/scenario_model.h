// What whole runs must print and leave behind, worked out from the updater's rules on a model of
// the chips: the console texts, the programming phases, the NAND format and the settings files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sim/device_folder.h"
#include "platform/sim/device_state.h"
#include "platform/sim/faults.h"
#include "platform/text.h"

namespace fw::test::scenario {

// printf into a string, for the lines whose numbers a test works out.
template <typename... Args>
std::string Printf(const char* format, Args... args) {
  char buffer[512];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

// --- The console texts of a run ---

inline constexpr std::string_view EXPECTED_ID = "1.3.6.1.4.1.5307.11.2640";
inline constexpr std::string_view DESCRIPTION_LINE = "The new firmware is VX-2650-CE V1.1\r\n\r\n";
inline constexpr std::string_view WELCOME =
    "Welcome to the utility of the firmware upgrade program provided by Quenvik Technology.This "
    "program overwrites the firmware image that was stored in the flash. The settings you have "
    "ever made to the computer may be wiped out. Please BACKUP files before you continue this "
    "process!!. During the upgrade process, please do not plug off the power supply. Otherwise, "
    "incomplete process would damage the flash and force the computer into a disable state. "
    "After the upgrade is completed, power the computer again.\nThe time spent of this procedure "
    "depends on where the upgrade program resides. It takes about 5 minutes if this program "
    "resides in the root directory (RAM File System), compact flash, or USB 2.0 devices. If the "
    "program is in a USB 1.1 device, the procedure is very slow and may take about an hour to "
    "complete.\n\nContinue the process? (y/n)";
inline constexpr std::string_view PROCEDURE_LINE =
    "The firmware upgrade procedure may take 5 minutes, please wait..\n";
inline constexpr std::string_view LEGACY_NOTICE =
    "If firmware upgade completed, system will reboot directly.\n";
inline constexpr std::string_view WRONG_MODEL = "The firmware version is incorrect!\n";
inline constexpr std::string_view TOO_LARGE = "Firmware is too large!!!\n";
inline constexpr std::string_view VERIFICATION_FAILED = "Firmware verification failed!!!\n";
// The last line of a legacy run that fails after the flash was claimed.
inline constexpr std::string_view STILL_CLAIMED =
    "The flash stays claimed until the device restarts: the update cannot run again before a "
    "restart.\n";
inline constexpr std::string_view NETWORK_QUESTION =
    "Do you want to keep the current network settings on the next boot (Y/N)?";
inline constexpr std::string_view AUTOLAUNCH_QUESTION =
    "Do you want to keep the current automatic launch settings.(Y/N)?";
inline constexpr std::string_view REBOOT_QUESTION = "Reboot now? (Y/N)";

// The identifier line and the version line.
inline std::string Identification(std::string_view objectId, std::string_view version) {
  return std::string(objectId) + "\n" + "Current Version is " + std::string(version) + "\n";
}

// Everything up to and including the confirmation, with what the run shows after the question.
inline std::string Opening(std::string_view version, std::string_view confirmationShown) {
  return Identification(EXPECTED_ID, version) + std::string(DESCRIPTION_LINE) +
         std::string(WELCOME) + std::string(confirmationShown);
}

// The three closing questions, each followed by what the run shows after it.
inline std::string ClosingQuestions(std::string_view network, std::string_view autolaunch,
                                    std::string_view reboot) {
  return std::string(NETWORK_QUESTION) + std::string(network) + std::string(AUTOLAUNCH_QUESTION) +
         std::string(autolaunch) + std::string(REBOOT_QUESTION) + std::string(reboot);
}

// --- The device the scenarios run on ---

// A launch entry whose line, name=data and the line feed, is longer than the 260-character line
// buffer holds (302 characters): it is written whole.
inline const std::string LONG_LAUNCH_NAME = "Panel" + std::string(195, 'N');
inline const std::string LONG_LAUNCH_DATA = "-page " + std::string(94, 'd');

// The registry of a device of the right model (or of objectId), with three interfaces set up
// three ways: DHCP on with stale static values, fully static, static with gaps and a DNS list.
inline std::string DeviceRegistry(std::string_view version,
                                  std::string_view objectId = EXPECTED_ID) {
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

// The three reports of that registry.
inline constexpr std::string_view LAN_REPORTS =
    "LAN1 Interface Configuration:\n"
    "EHCP Enable: \tY\n"
    "IP Address: \t192.168.1.50\n"
    "SubNet Mask: \t255.255.255.0\n"
    "Gateway: \t192.168.1.1\n"
    "DNS: \t\t192.168.1.2\n"
    "WINS: \t\t192.168.1.3\n"
    "LAN2 Interface Configuration:\n"
    "EHCP Enable: \tN\n"
    "IP Address: \t192.168.2.10\n"
    "SubNet Mask: \t255.255.255.0\n"
    "Gateway: \t192.168.2.1\n"
    "DNS: \t\t192.168.2.2\n"
    "WINS: \t\t192.168.2.3\n"
    "LAN3 Interface Configuration:\n"
    "EHCP Enable: \tN\n"
    "IP Address: \t10.0.0.5\n"
    "SubNet Mask: \t255.0.0.0\n"
    "Gateway: \tN\n"
    "DNS: \t\t10.0.0.1\n"
    "WINS: \t\tN\n";

inline constexpr std::u16string_view LAN_FILES[] = {u"\\NANDFlash\\lan1", u"\\NANDFlash\\lan2",
                                                    u"\\NANDFlash\\lan3"};
inline constexpr std::u16string_view AUTOLAUNCH_FILE = u"\\NANDFlash\\autolaunch";

// The three files as that registry saves them, and as the defaults are.
inline constexpr std::u16string_view LAN_SAVED[] = {
    u"Y\n\n\n\n\n\n",
    u"N\n192.168.2.10\n255.255.255.0\n192.168.2.1\n192.168.2.2\n192.168.2.3\n",
    u"N\n10.0.0.5\n255.0.0.0\n\n10.0.0.1\n\n",
};
inline constexpr std::u16string_view LAN_DEFAULTS[] = {
    u"Y\n",
    u"N\n192.168.4.127\n255.255.255.0\n\n\n\n",
    u"N\n192.168.5.127\n255.255.255.0\n\n\n\n",
};
inline std::u16string AutolaunchSaved() {
  std::u16string text = u"Launch0=\\NANDFlash\\hmi\\panel.exe\nOptions=-rate 50%d\n";
  for (const char c : LONG_LAUNCH_NAME + "=" + LONG_LAUNCH_DATA + "\n") {
    text += static_cast<char16_t>(c);
  }
  return text;
}

// --- The programming phases on a model of the two chips ---

// The injected faults as the chips meet them: each strikes its first `times` requests, or all.
class FaultCounter {
 public:
  explicit FaultCounter(std::vector<sim::Fault> faults)
      : faults_(std::move(faults)), hits_(faults_.size(), 0) {}
  bool Strike(sim::FaultKind kind, std::uint32_t chip, std::uint32_t place) {
    for (std::size_t i = 0; i < faults_.size(); ++i) {
      const sim::Fault& fault = faults_[i];
      if (fault.kind != kind || fault.chip != chip || fault.place != place) continue;
      if (fault.times != 0 && hits_[i] >= fault.times) continue;
      ++hits_[i];
      return true;
    }
    return false;
  }

 private:
  std::vector<sim::Fault> faults_;
  std::vector<std::uint32_t> hits_;
};

// The two chips, flash 1 and flash 2.
struct Chips {
  std::vector<std::uint8_t> flash1, flash2;
  std::vector<std::uint8_t>& operator[](std::uint32_t number) {
    return number == 1 ? flash1 : flash2;
  }
};

// The chips of a new device.
inline Chips NewDeviceChips(const sim::NorGeometry& geometry) {
  Chips chips{std::vector<std::uint8_t>(geometry.ChipBytes()),
              std::vector<std::uint8_t>(geometry.ChipBytes())};
  for (std::uint32_t number = 1; number <= 2; ++number) {
    for (std::size_t i = 0; i < chips[number].size(); ++i) {
      chips[number][i] = sim::InitialChipByte(number, i);
    }
  }
  return chips;
}

// A new device's chips after a clean update: the blocks the image needs erased, from 0xC0000 of
// flash 1 on and continuing at block 0 of flash 2, and the image laid from 0xC0000 of flash 1 to
// its end and on from byte 0 of flash 2. The rest of its last sector stays erased (0xFF).
inline Chips UpdatedChips(const sim::NorGeometry& geometry, std::span<const std::uint8_t> image) {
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

struct Programming {
  std::string text;        // everything the programming prints, its failure line included
  bool programmed = true;  // false: the run leaves the way a too-large image does
  Chips chips;             // the chips afterwards
  std::uint32_t eraseRequests = 0;
  std::uint32_t writeRequests = 0;
};

// Runs the erase and write phases over chips that start as a new device's (or as start): erasing
// sets a block to 0xFF, programming only clears bits, a failed write programs nothing, a failed
// read leaves the buffer as it was, a flipped read differs. A sector whose read-back keeps
// differing is written at most 8 times.
inline Programming ModelProgramming(const sim::NorGeometry& geometry,
                                    std::span<const std::uint8_t> image,
                                    const std::vector<sim::Fault>& faults = {},
                                    std::optional<Chips> start = std::nullopt) {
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
        std::fill_n(chip(number).begin() + std::size_t{block} * blockSize, blockSize, 0xFF);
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
    const auto stored = chip(number).begin() + std::size_t{sector} * sectorSize;
    ++run.writeRequests;
    if (strikes.Strike(sim::FaultKind::Write, number, sector)) {
      run.text += Printf("Flash %u Write Error: %u\n", number, sector);
    } else {
      for (std::uint32_t i = 0; i < sectorSize; ++i) stored[i] &= i < chunk ? source[i] : 0xFF;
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

// The legacy end: the NAND low-level format, then the reboot line.
inline std::string ModelNandFormat(const std::vector<sim::Fault>& faults = {}) {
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

// --- Comparisons that say where two long results part ---

inline std::string Escaped(std::string_view text) {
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

inline ::testing::AssertionResult SameTranscript(std::string_view actual,
                                                 std::string_view expected) {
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

inline ::testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual,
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

// The progress lines of the phase that opens with heading and closes with the line that begins
// with closing: the pieces between carriage returns.
inline std::vector<std::string> PhaseLines(std::string_view text, std::string_view heading,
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

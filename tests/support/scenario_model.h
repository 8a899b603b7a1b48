// What whole runs must print and leave behind: the console texts, the settings files, and for the
// programming phases and the NAND format a model of the chips (checked as said below).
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

#include "platform/host/text.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/device_state.h"
#include "platform/sim/faults.h"
#include "tests/support/whole_run.h"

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
inline constexpr std::string_view NETWORK_QUESTION =
    "Do you want to keep the current network settings on the next boot (Y/N)?";
inline constexpr std::string_view AUTOLAUNCH_QUESTION =
    "Do you want to keep the current automatic launch settings.(Y/N)?";
inline constexpr std::string_view REBOOT_QUESTION = "Reboot now? (Y/N)";

// The identifier line and the version line.
std::string Identification(std::string_view objectId, std::string_view version);

// Everything up to and including the confirmation, with what the run shows after the question.
std::string Opening(std::string_view version, std::string_view confirmationShown);

// The three closing questions, each followed by what the run shows after it.
std::string ClosingQuestions(std::string_view network, std::string_view autolaunch,
                             std::string_view reboot);

// --- The device the scenarios run on ---

// A launch entry whose line, name=data and the line feed, is longer than the 260-character line
// buffer holds (302 characters): it is written whole.
inline const std::string LONG_LAUNCH_NAME = "Panel" + std::string(195, 'N');
inline const std::string LONG_LAUNCH_DATA = "-page " + std::string(94, 'd');

// The registry of a device of the right model (or of objectId), with three interfaces set up
// three ways: DHCP on with stale static values, fully static, static with gaps and a DNS list.
std::string DeviceRegistry(std::string_view version, std::string_view objectId = EXPECTED_ID);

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
std::u16string AutolaunchSaved();

// --- The programming phases on a model of the two chips ---
//
// The model serves the runs whose transcripts are too long to write out: images of hundreds of
// sectors, both chips, faults deep inside. It is written from the rules of the phases, not from
// ProgramImage, and it is checked against the runs of tests/scenarios/pinned_run_test.cpp, whose
// transcripts and chip bytes are written out by hand (a clean run and each flash fault once): a
// reading of the rules that the model and the updater shared would fail there.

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

// The chips of a new device.
Chips NewDeviceChips(const sim::NorGeometry& geometry);

// A new device's chips after a clean update: the blocks the image needs erased, from 0xC0000 of
// flash 1 on and continuing at block 0 of flash 2, and the image laid from 0xC0000 of flash 1 to
// its end and on from byte 0 of flash 2. The rest of its last sector stays erased (0xFF).
Chips UpdatedChips(const sim::NorGeometry& geometry, std::span<const std::uint8_t> image);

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
Programming ModelProgramming(const sim::NorGeometry& geometry, std::span<const std::uint8_t> image,
                             const std::vector<sim::Fault>& faults = {},
                             std::optional<Chips> start = std::nullopt);

// The legacy end: the NAND low-level format, then the reboot line. Its 2048 steps are a sweep too;
// the literal steps in tests/flash/legacy_format_test.cpp (where 0% turns 1%, the last two) and
// its failure lines hold it to the rules.
std::string ModelNandFormat(const std::vector<sim::Fault>& faults = {});

// --- Comparisons that say where two long results part ---

std::string Escaped(std::string_view text);

::testing::AssertionResult SameTranscript(std::string_view actual, std::string_view expected);

::testing::AssertionResult SameBytes(std::span<const std::uint8_t> actual,
                                     std::span<const std::uint8_t> expected);

// The progress lines of the phase that opens with heading and closes with the line that begins
// with closing: the pieces between carriage returns.
std::vector<std::string> PhaseLines(std::string_view text, std::string_view heading,
                                    std::string_view closing);

}  // namespace fw::test::scenario

// The show command: registry, chips, driver leftovers, settings files and device state.
#include "tools/show.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "device/device_identification.h"
#include "flash/flash_control.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder_io.h"
#include "platform/sim/file_system.h"
#include "platform/sim/sim_platform.h"
#include "tools/chips_verdict.h"
#include "tools/device_values.h"
#include "tools/first_boot.h"
#include "tools/flash_map.h"
#include "tools/fleet.h"
#include "tools/image_damage.h"
#include "tools/messages.h"
#include "tools/payload_entries.h"
#include "tools/quiet_device.h"
#include "tools/run_history.h"
#include "tools/settings_files.h"

namespace fw::tools {
namespace {

constexpr std::u16string_view DRIVER_KEYS[] = {u"Drivers\\BuiltIn\\NORFMD1",
                                               u"Drivers\\BuiltIn\\NORFMD2"};
constexpr std::u16string_view DRIVER_FILES[] = {u"\\norfmd1.dll", u"\\norfmd2.dll"};
constexpr std::u16string_view LOCK_FILES[] = {u"\\fsdcs.dll", u"\\windows\\fsdcs.dll"};
constexpr std::u16string_view SETTINGS_FOLDER = u"\\NANDFlash";
constexpr std::uint32_t MAP_ROW_BLOCKS = 64;
constexpr std::size_t LABEL_WIDTH = 13;

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Text the device folder holds, shown as the fleet table shows it: a control character in the
// registry or a settings file must not reach the terminal, nor break the line.
std::string Shown(std::u16string_view text) { return EscapeForMessage(Utf16ToUtf8(text)); }

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string SizeText(std::uint32_t bytes) {
  if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + "-byte";
}

void ShowRegistry(sim::SimPlatform& platform, std::ostream& out) {
  const auto show = [&](std::string_view name, const std::optional<std::string>& text) {
    out << name << ": " << (text ? EscapeForMessage(*text) : "(missing)");
  };
  show("SysObjectID", SysObjectIdOf(platform));
  // The updater's own check, on a console nobody reads.
  bool legacy = false;
  if (!IdentifyDevice(platform, legacy)) {
    out << " (not a model this payload is for: the update refuses it)";
  }
  out << '\n';
  show("ModelName", ModelNameOf(platform));
  out << '\n';
  show("Version", RegistryVersionOf(platform));
  out << '\n';
}

// Where the last byte of an image of bytes bytes lies on the chips: "flash 2 offset 0x008C9312".
std::string LastBytePlace(const FlashView& view, std::uint64_t bytes) {
  const std::uint64_t onFlash1 = ImageRoomOnFlash1(view);
  const std::uint64_t last = bytes - 1;
  return last < onFlash1 ? "flash 1 offset " + Hex(FLASH1_RESERVED_BYTES + last, 8)
                         : "flash 2 offset " + Hex(last - onFlash1, 8);
}

// The chips' map and which image they hold: the one the device was given, verified (when that
// is this payload's, its checksum as the build recorded it), this payload's damaged, another
// one, or none.
void ShowChips(sim::SimPlatform& platform, std::span<const std::uint8_t> image,
               const ChipsVerdict& verdict, std::optional<std::uint32_t> recordedCrc,
               std::ostream& out) {
  const sim::NorGeometry& geometry = platform.state().geometry;
  const ChipsReading& reading = verdict.reading;
  const FlashView view = DeviceFlashView(platform, image);
  // The map compares with this payload's image, which is not the one the chips hold.
  const bool otherImage = verdict.image && !verdict.payloadsImage;

  out << "NOR flash, one character per block of " << SizeText(geometry.blockSize) << " ("
      << BLOCK_RESERVED << " reserved, " << BLOCK_IMAGE
      << (otherImage ? " this payload's image, " : " image, ") << BLOCK_ERASED << " erased, "
      << BLOCK_OTHER << " other content):\n";
  for (std::uint32_t chip = 1; chip <= 2; ++chip) {
    const std::string& map = reading.maps[chip - 1];
    for (std::size_t first = 0; first < map.size(); first += MAP_ROW_BLOCKS) {
      char label[48];
      std::snprintf(label, sizeof label, "  %-8s block %4zu  ",
                    first == 0 ? ("flash " + std::to_string(chip)).c_str() : "", first);
      out << label << map.substr(first, MAP_ROW_BLOCKS) << '\n';
    }
  }

  if (!verdict.recorded && !view.image.empty()) {
    out << "Installed image: none recorded (no run verified one here, or the folder is older "
           "than such records): the chips are judged against this fwupdate-sim's payload\n";
  }
  if (otherImage) {
    const sim::InstalledImage& held = *verdict.image;
    out << "Image: "
        << (held.version ? EscapeForMessage(*held.version) + "'s" : "the installed one")
        << ", verified (crc32 " << Hex32(held.crc32) << "): " << held.bytes
        << " bytes from flash 1 offset " << Hex(FLASH1_RESERVED_BYTES, 8) << " to "
        << LastBytePlace(view, held.bytes) << InstalledByText(held);
    const sim::InstalledImage& next = verdict.payload;
    out << "; a run with this fwupdate-sim would install ";
    if (next.bytes == 0) {
      out << "no image";
    } else if (!next.version) {
      out << "another image";
    } else {
      out << EscapeForMessage(*next.version)
          << (next.version == held.version ? " (another image of that version)" : "");
    }
    out << '\n';
    return;
  }
  if (view.image.empty()) {
    out << "Image: this fwupdate-sim carries no image to compare with\n";
    return;
  }
  const ImageCheck& check = reading.check;
  const ImageSurvey& survey = reading.survey;
  if (check.chip == 0 && !check.verified) {
    out << "Image: does not fit: the chips end at image byte " << check.imageOffset << '\n';
    return;
  }
  const std::uint32_t chipsCrc = survey.crc32.value_or(0);
  const std::string crc = "crc32 " + Hex32(chipsCrc);
  const std::string recorded =
      recordedCrc && *recordedCrc != chipsCrc ? ", the build recorded " + Hex32(*recordedCrc) : "";
  if (check.verified) {
    out << "Image: this payload's, verified (" << crc << recorded << "): " << view.image.size()
        << " bytes from flash 1 offset " << Hex(FLASH1_RESERVED_BYTES, 8) << " to flash "
        << check.lastChip << " offset " << Hex(check.lastOffset, 8)
        << InstalledByText(*verdict.image) << '\n';
    return;
  }
  if (survey.erasedBlocks == survey.blocks) {
    out << "Image: none: the " << Plural(survey.blocks, "block", "blocks")
        << " this payload's image takes are erased\n";
    return;
  }
  if (survey.intactBlocks == 0) {
    out << "Image: another one: no block holds this payload's image ("
        << (survey.erasedBlocks == 0 ? ""
                                     : std::to_string(survey.erasedBlocks) + " of its " +
                                           std::to_string(survey.blocks) + " blocks erased; ")
        << "the chips' " << crc << " over its " << view.image.size() << " bytes, this payload's "
        << Hex32(recordedCrc.value_or(Crc32(view.image.data(), view.image.size()))) << ")\n";
    return;
  }
  const std::string where = check.imageOffset < view.image.size()
                                ? "image byte " + std::to_string(check.imageOffset)
                                : "in the 0xFF filler after the image";
  out << "Image: this payload's, damaged: " << survey.intactBlocks << " of its "
      << Plural(survey.blocks, "block", "blocks") << " intact; it differs first at flash "
      << check.chip << " offset " << Hex(check.offset, 8) << " (" << where << "): the chip holds "
      << Hex(check.chipByte, 2) << ", the image " << Hex(check.expectedByte, 2) << '\n';
}

void ShowDriverLeftovers(sim::SimPlatform& platform, const sim::SimFileSystem& files,
                         std::ostream& out) {
  std::ostringstream found;
  for (const std::u16string_view key : DRIVER_KEYS) {
    if (platform.registry().FindKey(key) != nullptr)
      found << "  registry key " << Utf8(key) << '\n';
  }
  for (const std::u16string_view path : DRIVER_FILES) {
    const std::optional<sim::SimFileSystem::Entry> entry = files.Look(path);
    if (entry && entry->exists) found << "  file " << Utf8(path) << '\n';
  }
  for (const sim::LoadedDevice& device : platform.state().loadedDevices) {
    for (const std::u16string_view key : DRIVER_KEYS) {
      if (EqualsIgnoreCase(device.keyPath, key)) {
        found << "  loaded device " << Utf8(device.legacyName) << " (" << Utf8(key) << ")\n";
      }
    }
  }
  out << "Flash driver left behind:" << (found.str().empty() ? " none\n" : "\n") << found.str();

  out << "Shared-lock library:\n";
  for (const std::u16string_view path : LOCK_FILES) {
    const std::optional<sim::SimFileSystem::Entry> entry = files.Look(path);
    const bool present = entry && entry->exists && !entry->folder;
    out << "  " << Utf8(path) << ": "
        << (present ? "present (" + Plural(entry->size, "byte", "bytes") + ")" : "missing") << '\n';
  }
}

// The file's bytes, or nullopt after saying why there are none.
std::optional<std::vector<std::uint8_t>> ReadSettingsFile(const sim::SimFileSystem& files,
                                                          std::u16string_view path,
                                                          std::ostream& out) {
  const std::optional<sim::SimFileSystem::Entry> entry = files.Look(path);
  if (!entry || !entry->exists) {
    out << " missing\n";
    return std::nullopt;
  }
  if (entry->folder) {
    out << " not valid: a folder, not a file\n";
    return std::nullopt;
  }
  std::optional<std::vector<std::uint8_t>> bytes = files.ReadFile(path);
  if (!bytes) out << " cannot be read\n";
  return bytes;
}

std::u16string LanFilePath(std::uint32_t number) {
  return std::u16string(SETTINGS_FOLDER) + u"\\lan" + Widen(std::to_string(number));
}
std::u16string AutolaunchFilePath() { return std::u16string(SETTINGS_FOLDER) + u"\\autolaunch"; }

// The new file that the carry-over writes beside a settings file and then moves into its place:
// still there, a power cut ended the carry-over before the move.
void ShowNewFileBeside(const sim::SimFileSystem& files, std::u16string_view path,
                       std::ostream& out) {
  const std::u16string newPath = std::u16string(path) + u".new";
  const std::optional<sim::SimFileSystem::Entry> entry = files.Look(newPath);
  if (!entry || !entry->exists || entry->folder) return;
  out << "  " << Utf8(newPath.substr(SETTINGS_FOLDER.size() + 1)) << ": "
      << Plural(entry->size, "byte", "bytes")
      << ", left by a carry-over that ended before moving it into place; the next run's "
         "carry-over replaces it\n";
}

void ShowLanFile(const sim::SimFileSystem& files, std::uint32_t number, std::ostream& out) {
  const std::u16string path = LanFilePath(number);
  out << "  lan" << number << ":";
  const std::optional<std::vector<std::uint8_t>> bytes = ReadSettingsFile(files, path, out);
  if (!bytes) return;
  const Expected<std::vector<std::u16string>> lines = SplitSettingsText(*bytes);
  if (!lines) {
    out << " not valid: " << lines.error() << '\n';
    return;
  }
  if (const Expected<void> checked = CheckLanLines(number, *lines); !checked) {
    out << " not valid: " << EscapeForMessage(checked.error()) << '\n';
    return;
  }
  if (lines->size() == 1) {
    out << " DHCP Y (the default: the single line Y)\n";
    return;
  }
  out << '\n';
  for (std::size_t i = 0; i < lines->size(); ++i) {
    std::string label = std::string(LAN_LINE_LABELS[i]) + ":";
    label.resize(LABEL_WIDTH, ' ');
    out << "    " << label << Shown((*lines)[i]) << '\n';
  }
}

void ShowAutolaunchFile(const sim::SimFileSystem& files, std::ostream& out) {
  out << "  autolaunch:";
  const std::u16string path = AutolaunchFilePath();
  const std::optional<std::vector<std::uint8_t>> bytes = ReadSettingsFile(files, path, out);
  if (!bytes) return;
  const Expected<std::vector<std::u16string>> lines = SplitSettingsText(*bytes);
  if (!lines) {
    out << " not valid: " << lines.error() << '\n';
    return;
  }
  if (lines->empty()) {
    out << " empty (no values)\n";
    return;
  }
  out << '\n';
  for (const std::u16string& line : *lines) out << "    " << Shown(line) << '\n';
}

// NAND blocks a format has erased since the last complete one: nonzero, a format was cut short.
std::size_t NandErasedSinceFormat(const sim::DeviceState& state) {
  return static_cast<std::size_t>(
      std::count(state.nandErased.begin(), state.nandErased.end(), true));
}

void ShowState(const sim::DeviceState& state, std::ostream& out) {
  out << "Device state:\n"
      << "  reboot requests:     " << state.rebootRequests << '\n'
      << "  hardware restarts:   " << state.restarts << '\n'
      << "  power losses:        " << state.powerLosses << '\n';
  if (const std::optional<sim::ImageDamage>& damage = state.damagedImage; damage) {
    out << (damage->running ? "  the device runs, but it " + WillNotStartText(*damage)
                            : "  the device does not start: " + DamageText(*damage))
        << '\n';
  }
  const std::string times = Plural(state.nandFormats, "time", "times");
  if (const std::size_t erased = NandErasedSinceFormat(state); erased != 0) {
    out << "  NAND flash low-level format interrupted after " << erased << " of "
        << sim::NAND_BLOCKS << " blocks: its file system would be damaged"
        << (state.nandFormats == 0 ? "" : " (formatted in full before: " + times + ")") << '\n';
    return;
  }
  out << "  NAND flash low-level formatted: " << (state.nandFormats == 0 ? "no" : "yes, " + times)
      << '\n';
}

// New files of a save that was killed before it moved them into place: never a part of the
// device, and gone at the next run.
void ShowLeftoverNewFiles(const std::filesystem::path& dir, std::ostream& out) {
  for (const std::string& name : sim::LeftoverNewFiles(dir)) {
    out << "  " << EscapeForMessage(name)
        << ": a new file of a save that was killed, not a part of the device (the next run "
           "removes it)\n";
  }
}

void ShowHistory(const std::filesystem::path& dir, std::ostream& out) {
  const Expected<std::vector<HistoryEntry>> history = ReadHistory(dir);
  if (!history) {
    out << "Runs: not valid: " << EscapeForMessage(history.error()) << '\n';
    return;
  }
  if (history->empty()) {
    out << "Runs: none recorded\n";
    return;
  }
  out << "Runs (oldest first; the last " << HISTORY_RUNS << " are kept):\n";
  for (const HistoryEntry& entry : *history) out << "  " << HistoryLine(entry) << '\n';
}

// The full report of one device.
int ShowReport(const std::string& dir, const PayloadStore& store, std::ostream& out,
               std::ostream& err) {
  // Only looked at: a device on a read-only medium or of another user can be shown.
  const std::unique_ptr<QuietDevice> device = QuietDevice::Open(dir, true, err);
  if (!device) return STATUS_RUNNER_ERROR;
  sim::SimPlatform* const platform = &device->platform();
  const sim::SimFileSystem files(platform->folder() / "files");

  std::ostringstream report;
  report << "Device " << EscapeForMessage(dir) << '\n';
  ShowRegistry(*platform, report);
  report << '\n';
  std::optional<std::uint32_t> recordedCrc;
  if (const std::optional<PayloadChecksum> row = RecordedImage(store)) recordedCrc = row->crc32;
  ShowChips(*platform, PayloadImage(store), JudgeChips(*platform, store, true), recordedCrc,
            report);
  report << '\n';
  ShowDriverLeftovers(*platform, files, report);
  report << '\n';
  report << "Settings files in " << Utf8(SETTINGS_FOLDER);
  // The folder keeps its files; on a device they went with the NAND file system the cut format
  // left damaged.
  if (NandErasedSinceFormat(platform->state()) != 0) {
    report << " (kept in the folder; on a device they would not survive the interrupted NAND "
              "format)";
  }
  report << ":\n";
  for (std::uint32_t number = 1; number <= 3; ++number) {
    ShowLanFile(files, number, report);
    ShowNewFileBeside(files, LanFilePath(number), report);
  }
  ShowAutolaunchFile(files, report);
  ShowNewFileBeside(files, AutolaunchFilePath(), report);
  report << '\n';
  ShowState(platform->state(), report);
  ShowLeftoverNewFiles(platform->folder(), report);
  report << '\n';
  ShowHistory(platform->folder(), report);
  out << report.str();
  return 0;
}

}  // namespace

int ShowCommand(const Options& options, const PayloadStore& store, std::ostream& out,
                std::ostream& err) {
  if (options.dirs.size() == 1 && !options.json) {
    const int status = ShowReport(options.dir, store, out, err);
    if (status != 0 || !options.check) return status;
    return ReadDeviceRecord(options.dir, store).verified ? 0 : 1;
  }
  const std::vector<DeviceRecord> records = ReadFleetRecords(options.dirs, store);
  if (options.json) {
    WriteFleetJson(records, out);
  } else {
    WriteFleetTable(records, out);
  }
  int status = 0;
  for (const DeviceRecord& record : records) {
    if (record.error) return STATUS_RUNNER_ERROR;
    if (options.check && !record.verified) status = 1;
  }
  return status;
}

}  // namespace fw::tools

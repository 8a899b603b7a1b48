// The simulated device's state file: a commented key=value text that a person can read and edit.
#include "platform/sim/device_state.h"

#include <charconv>
#include <cstddef>

#include "platform/host/text.h"
#include "platform/sim/text_fields.h"

namespace fw::sim {
namespace {

constexpr std::string_view HEADER =
    "# Simulated device state: one key=value a line, '#' starts a comment. Edit between runs.\n"
    "# sector_size, block_size, block_count: the geometry of each NOR chip; nor1.bin and\n"
    "#   nor2.bin hold block_size * block_count bytes each.\n"
    "# claim_marker: the flash driver's shared marker word. A claim waits while it is nonzero;\n"
    "#   only a restart of the device clears it (setting it to 0 here releases a waiting claim).\n"
    "# restarts: hardware restarts (armed through the flash driver, or fwupdate-sim restart).\n"
    "# reboot_requests: runs of \\windows\\reboot.exe.\n"
    "# power_losses: runs cut short by a power failure.\n"
    "# nand_formats: low-level formats of the NAND flash (every block erased).\n"
    "# nand_erased: NAND blocks erased since the last format, as ranges (0-99,120), or none.\n"
    "# image_damaged: CHIP:BLOCK, the first damaged block of an image that a run left\n"
    "#   incomplete (it erased or wrote the chips, and no whole, verified image followed): the\n"
    "#   device does not start, and a run refuses it until told the image was restored (run\n"
    "#   --assume-recovered). CHIP:BLOCK running: the device still runs (the run ended without\n"
    "#   a restart) and does not start at its next restart; a run on it is the way back.\n"
    "#   Absent: the device starts.\n"
    "# stores: the storage stores of the device, comma-separated.\n"
    "# hidden_file: a file with the hidden attribute, by device path; one line each.\n"
    "# loaded_device: a device loaded now; boot_device: one a restart comes up with. One line\n"
    "#   each: NAME handle=N index=N prefix=XXX key=REGISTRY KEY PATH\n"
    "# next_device_handle: the device handle the next driver load gets.\n"
    "# time_*_us: how long the real device takes for one request of the kind, in microseconds;\n"
    "#   a run's device time is worked out from them. Assumptions from typical parallel NOR\n"
    "#   flash figures, to edit for the board's own chips: a 128 KiB block erases in about\n"
    "#   0.7 s; a 512-byte sector is programmed a 16-bit word at a time at about 10 us a word\n"
    "#   (2560 us) and read back at about 0.1 us a word with the driver's copy (30 us); a NAND\n"
    "#   block erases in about 2 ms.\n";

// Blanks around a field, and the CR of a line edited on another system.
std::string_view Trim(std::string_view s) { return TrimRight(TrimLeft(s), " \t\r"); }

std::string Hex(std::uint32_t value) {
  char buffer[16];
  const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
  (void)ec;  // Eight hex digits always fit.
  return "0x" + std::string(buffer, ptr);
}

Expected<std::vector<bool>> ParseRanges(std::string_view s) {
  std::vector<bool> erased(NAND_BLOCKS, false);
  if (s == "none" || s.empty()) return erased;
  while (!s.empty()) {
    const std::size_t comma = s.find(',');
    const std::string_view item = Trim(s.substr(0, comma));
    s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
    const std::size_t dash = item.find('-');
    const auto first = ParseStateNumber(Trim(item.substr(0, dash)));
    const auto last =
        dash == std::string_view::npos ? first : ParseStateNumber(Trim(item.substr(dash + 1)));
    if (!first || !last || *first > *last) {
      return Unexpected("'" + std::string(item) + "' is not a block or a range first-last");
    }
    if (*last >= NAND_BLOCKS) {
      return Unexpected("block " + std::to_string(*last) + " is beyond the last NAND block (2047)");
    }
    for (std::uint32_t b = *first; b <= *last; ++b) erased[b] = true;
  }
  return erased;
}

std::string FormatRanges(const std::vector<bool>& erased) {
  std::string out;
  for (std::size_t b = 0; b < erased.size();) {
    if (!erased[b]) {
      ++b;
      continue;
    }
    std::size_t end = b;
    while (end + 1 < erased.size() && erased[end + 1]) ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(b);
    if (end != b) out += "-" + std::to_string(end);
    b = end + 1;
  }
  return out.empty() ? "none" : out;
}

// NAME handle=N index=N prefix=XXX key=PATH (the key path runs to the end of the line).
Expected<LoadedDevice> ParseDevice(std::string_view s) {
  LoadedDevice device;
  std::string why;
  const auto token = [&s]() {
    s = Trim(s);
    const std::size_t space = s.find_first_of(" \t");
    const std::string_view t = s.substr(0, space);
    s = space == std::string_view::npos ? std::string_view() : s.substr(space);
    return t;
  };
  const auto field = [&](std::string_view name, std::string_view* value) {
    const std::string_view t = token();
    if (t.substr(0, name.size()) != name || t.size() == name.size()) {
      why = "expected " + std::string(name) + "... after the device name";
      return false;
    }
    *value = t.substr(name.size());
    return true;
  };
  const std::string_view name = token();
  if (name.empty() || name.find('=') != std::string_view::npos) {
    return Unexpected("expected NAME handle=N index=N prefix=XXX key=PATH");
  }
  device.legacyName = Utf8ToUtf16(name);
  std::string_view handle, index, prefix;
  if (!field("handle=", &handle) || !field("index=", &index) || !field("prefix=", &prefix)) {
    return Unexpected(why);
  }
  const auto handleNumber = ParseStateNumber(handle);
  const auto indexNumber = ParseStateNumber(index);
  if (!handleNumber || *handleNumber == 0) {
    return Unexpected("handle '" + std::string(handle) + "' is not a nonzero number");
  }
  if (!indexNumber) {
    return Unexpected("index '" + std::string(index) + "' is not a number");
  }
  s = Trim(s);
  if (s.substr(0, 4) != "key=" || s.size() == 4) {
    return Unexpected("expected key=PATH after the prefix");
  }
  device.handle = *handleNumber;
  device.index = *indexNumber;
  device.prefix = Utf8ToUtf16(prefix);
  device.keyPath = Utf8ToUtf16(s.substr(4));
  return device;
}

std::string FormatDevice(const LoadedDevice& d) {
  return Utf16ToUtf8(d.legacyName) + " handle=" + std::to_string(d.handle) +
         " index=" + std::to_string(d.index) + " prefix=" + Utf16ToUtf8(d.prefix) +
         " key=" + Utf16ToUtf8(d.keyPath);
}

}  // namespace

DeviceState::DeviceState() : nandErased(NAND_BLOCKS, false) {}

Expected<DeviceState> DeviceState::Parse(std::string_view text) {
  DeviceState state;
  std::vector<std::string> seen;  // the single-valued keys met so far
  std::size_t lineNumber = 0;
  std::size_t geometryLine = 0;
  std::size_t installedLine = 0;  // the installed image's first line
  const auto fail = [&](const std::string& why) {
    return Unexpected("line " + std::to_string(lineNumber) + ": " + why);
  };
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n');
    const std::string_view line = Trim(text.substr(0, newline));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected key=value");
    const std::string key(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));

    if (key == "hidden_file") {
      if (value.empty()) return fail("hidden_file without a path");
      state.hiddenFiles.push_back(Utf8ToUtf16(value));
      continue;
    }
    if (key == "loaded_device" || key == "boot_device") {
      const auto device = ParseDevice(value);
      if (!device) return fail(key + ": " + device.error());
      (key == "loaded_device" ? state.loadedDevices : state.bootDevices).push_back(*device);
      continue;
    }

    for (const std::string& k : seen) {
      if (k == key) return fail(key + " is given twice");
    }
    seen.push_back(key);
    if (const Expected<bool> installed = ParseInstalledImageKey(key, value, state.installedImage);
        !installed) {
      return fail(installed.error());
    } else if (*installed) {
      if (installedLine == 0) installedLine = lineNumber;
      continue;
    }
    if (key == "nand_erased") {
      const auto erased = ParseRanges(value);
      if (!erased) return fail("nand_erased: " + erased.error());
      state.nandErased = *erased;
      continue;
    }
    if (key == "image_damaged") {
      constexpr std::string_view RUNNING = " running";
      const bool running = value.ends_with(RUNNING);
      const std::string_view place =
          running ? value.substr(0, value.size() - RUNNING.size()) : value;
      const std::size_t colon = place.find(':');
      const auto chip = ParseStateNumber(Trim(place.substr(0, colon)));
      const auto block = colon == std::string_view::npos
                             ? std::nullopt
                             : ParseStateNumber(Trim(place.substr(colon + 1)));
      if (!chip || !block || (*chip != 1 && *chip != 2)) {
        return fail("image_damaged: '" + std::string(value) +
                    "' is not CHIP:BLOCK or CHIP:BLOCK running (CHIP 1 or 2)");
      }
      state.damagedImage = ImageDamage{*chip, *block, running};
      continue;
    }
    if (key == "stores") {
      state.stores.clear();
      std::string_view rest = value;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = Trim(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name.empty()) return fail("stores: an empty store name");
        state.stores.push_back(Utf8ToUtf16(name));
      }
      continue;
    }

    std::uint32_t* number = key == "sector_size"                ? &state.geometry.sectorSize
                            : key == "block_size"               ? &state.geometry.blockSize
                            : key == "block_count"              ? &state.geometry.blockCount
                            : key == "claim_marker"             ? &state.claimMarker
                            : key == "restarts"                 ? &state.restarts
                            : key == "reboot_requests"          ? &state.rebootRequests
                            : key == "power_losses"             ? &state.powerLosses
                            : key == "nand_formats"             ? &state.nandFormats
                            : key == "next_device_handle"       ? &state.nextDeviceHandle
                            : key == "time_nor_block_erase_us"  ? &state.timing.norBlockEraseMicros
                            : key == "time_nor_sector_write_us" ? &state.timing.norSectorWriteMicros
                            : key == "time_nor_sector_read_us"  ? &state.timing.norSectorReadMicros
                            : key == "time_nand_block_erase_us" ? &state.timing.nandBlockEraseMicros
                                                                : nullptr;
    if (number == nullptr) return fail("unknown key '" + key + "'");
    const auto parsed = ParseStateNumber(value);
    if (!parsed) return fail(key + ": '" + std::string(value) + "' is not a number");
    const bool geometry = number == &state.geometry.sectorSize ||
                          number == &state.geometry.blockSize ||
                          number == &state.geometry.blockCount;
    if (geometry && *parsed == 0) return fail(key + " must not be 0");
    if (number == &state.nextDeviceHandle && *parsed == 0) {
      return fail("next_device_handle must not be 0: 0 means a failed load");
    }
    if (geometry) geometryLine = lineNumber;
    *number = *parsed;
  }
  if (const Expected<void> whole = CheckInstalledImage(state.installedImage); !whole) {
    lineNumber = installedLine;
    return fail(whole.error());
  }
  if (state.geometry.blockSize % state.geometry.sectorSize != 0) {
    lineNumber = geometryLine;
    return fail("block_size " + std::to_string(state.geometry.blockSize) +
                " is not a multiple of sector_size " + std::to_string(state.geometry.sectorSize));
  }
  return state;
}

std::string DeviceState::Serialize() const {
  std::string out(HEADER);
  const auto line = [&out](std::string_view key, const std::string& value) {
    out.append(key).append("=").append(value).append("\n");
  };
  line("sector_size", std::to_string(geometry.sectorSize));
  line("block_size", std::to_string(geometry.blockSize));
  line("block_count", std::to_string(geometry.blockCount));
  line("claim_marker", claimMarker == 0 ? std::string("0") : Hex(claimMarker));
  line("restarts", std::to_string(restarts));
  line("reboot_requests", std::to_string(rebootRequests));
  line("power_losses", std::to_string(powerLosses));
  line("nand_formats", std::to_string(nandFormats));
  line("nand_erased", FormatRanges(nandErased));
  // Written only when set: a device that starts keeps the state it always had.
  if (damagedImage) {
    line("image_damaged", std::to_string(damagedImage->chip) + ":" +
                              std::to_string(damagedImage->block) +
                              (damagedImage->running ? " running" : ""));
  }
  if (installedImage) out += FormatInstalledImage(*installedImage);
  std::string storeList;
  for (const std::u16string& store : stores) {
    if (!storeList.empty()) storeList += ',';
    storeList += Utf16ToUtf8(store);
  }
  line("stores", storeList);
  for (const std::u16string& file : hiddenFiles) line("hidden_file", Utf16ToUtf8(file));
  for (const LoadedDevice& device : loadedDevices) line("loaded_device", FormatDevice(device));
  for (const LoadedDevice& device : bootDevices) line("boot_device", FormatDevice(device));
  line("next_device_handle", std::to_string(nextDeviceHandle));
  line("time_nor_block_erase_us", std::to_string(timing.norBlockEraseMicros));
  line("time_nor_sector_write_us", std::to_string(timing.norSectorWriteMicros));
  line("time_nor_sector_read_us", std::to_string(timing.norSectorReadMicros));
  line("time_nand_block_erase_us", std::to_string(timing.nandBlockEraseMicros));
  return out;
}

void DeviceState::Restart() {
  loadedDevices = bootDevices;
  claimMarker = 0;
}

}  // namespace fw::sim

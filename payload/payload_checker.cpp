// The payload checker.
#include "payload/payload_checker.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "device/device_identification.h"
#include "device/firmware_description.h"
#include "flash/flash_control.h"
#include "platform/bytes.h"

namespace fw::payload {
namespace {

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
  return text;
}

// The value the updater would show for key; empty when it would show none.
std::string_view ShownValue(std::string_view text, std::string_view key) {
  ByteTextView value;
  return DescriptionValue(text, key, &value) ? std::string_view(value) : std::string_view();
}

// Whether the updater takes a device on version for a first-release device: the same
// character-by-character comparison, with the updater's own prefix.
bool IsFirstReleaseVersion(std::string_view version) {
  const TextView prefix(FIRST_RELEASE_PREFIX);
  return version.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), version.begin(), [](WideChar wide, char narrow) {
           return wide == static_cast<WideChar>(static_cast<unsigned char>(narrow));
         });
}

}  // namespace

bool LooksLikeUtf16(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return false;
  const bool mark =
      (bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF);
  // Without a mark, a text's first character in either byte order: one byte zero, one not.
  return mark || ((bytes[0] == 0) != (bytes[1] == 0));
}

namespace {

std::string Record(std::uint64_t number, std::uint64_t offset) {
  return "record " + std::to_string(number) + " at offset " + std::to_string(offset) + ": ";
}

// CheckBinImage, answering the count of data records of an image that passes.
Expected<std::uint64_t> WalkBinImage(std::span<const std::uint8_t> bytes,
                                     std::string_view fileName) {
  const std::string file = std::string(fileName) + ": ";
  const std::uint64_t size = bytes.size();
  if (size > IMAGE_AREA_LIMIT) {
    return Unexpected(file + std::to_string(size) + " bytes, more than the image area's " +
                      std::to_string(IMAGE_AREA_LIMIT) + " (" + Hex(IMAGE_AREA_LIMIT) + ")");
  }
  if (size < BIN_SYNC.size() || std::memcmp(bytes.data(), BIN_SYNC.data(), BIN_SYNC.size()) != 0) {
    return Unexpected(file + "does not begin with the BIN sync bytes \"B000FF\" and a line feed");
  }
  if (size < BIN_HEADER_SIZE) {
    return Unexpected(file + "header cut short: " + std::to_string(size) + " of its " +
                      std::to_string(BIN_HEADER_SIZE) + " bytes present");
  }
  std::uint64_t offset = BIN_HEADER_SIZE;
  std::uint64_t number = 1;
  for (;; ++number) {
    if (offset == size) {
      return Unexpected(file + "no closing record (address 0) after record " +
                        std::to_string(number - 1));
    }
    const std::uint64_t left = size - offset;
    if (left < BIN_RECORD_HEADER_SIZE) {
      return Unexpected(file + Record(number, offset) +
                        "header cut short: " + std::to_string(left) + " of its " +
                        std::to_string(BIN_RECORD_HEADER_SIZE) + " bytes present");
    }
    const std::uint8_t* header = bytes.data() + offset;
    const std::uint32_t address = LoadLe32(header);
    const std::uint32_t length = LoadLe32(header + 4);
    const std::uint32_t checksum = LoadLe32(header + 8);
    if (address == 0) break;
    const std::uint64_t dataLeft = left - BIN_RECORD_HEADER_SIZE;
    if (length > dataLeft) {
      return Unexpected(file + Record(number, offset) + std::to_string(length) +
                        " data bytes, but the file holds only " + std::to_string(dataLeft) +
                        " more");
    }
    const std::uint8_t* data = header + BIN_RECORD_HEADER_SIZE;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i) sum += data[i];
    if (sum != checksum) {
      return Unexpected(file + Record(number, offset) + "checksum " + Hex(checksum) +
                        " but the data sum to " + Hex(sum));
    }
    offset += BIN_RECORD_HEADER_SIZE + std::uint64_t{length};
  }
  if (number == 1) {
    return Unexpected(file + "the closing record at offset " + std::to_string(offset) +
                      " follows no data record");
  }
  const std::uint64_t end = offset + BIN_RECORD_HEADER_SIZE;
  if (end != size) {
    return Unexpected(file + std::to_string(size - end) +
                      " bytes after the closing record at offset " + std::to_string(offset));
  }
  return number - 1;
}

}  // namespace

Expected<void> CheckBinImage(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  const Expected<std::uint64_t> records = WalkBinImage(bytes, fileName);
  if (!records) return Unexpected(records.error());
  return {};
}

Expected<void> CheckBinImage(const std::uint8_t* data, std::size_t size) {
  return CheckBinImage(std::span<const std::uint8_t>(data, data != nullptr ? size : 0));
}

Expected<void> CheckDescription(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  const std::string file = std::string(fileName) + ": ";
  if (bytes.empty()) return Unexpected(file + "empty");
  if (LooksLikeUtf16(bytes)) {
    // The registry editor's version 5 export: the updater reads 8-bit text and would find no key.
    return Unexpected(file + "UTF-16; write it as REGEDIT4 (8-bit) text");
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  struct Key {
    std::string_view key;
    std::string_view shows;
  };
  for (const Key& key :
       {Key{DESCRIPTION_MODEL_KEY, "model"}, Key{DESCRIPTION_VERSION_KEY, "version"}}) {
    ByteTextView value;
    if (!DescriptionValue(text, key.key, &value)) {
      return Unexpected(file + "no " + std::string(key.key) + "...\" value, so the " +
                        std::string(key.shows) + " cannot be shown");
    }
  }
  return {};
}

Expected<void> CheckReleaseVersion(std::string_view version, std::string_view subject) {
  const std::string named = std::string(subject) + " " + std::string(version);
  if (version.empty()) {
    return Unexpected(std::string(subject) +
                      " is empty: the updater would show no version, and a device it was "
                      "installed on would name none; give the release its version");
  }
  if (version.find_first_of("\"\\\r\n") != std::string_view::npos) {
    return Unexpected(named +
                      " holds a quote, a backslash or a line end, which its registry line cannot "
                      "carry as it is; give a version without them");
  }
  // The identification buffer's value, its terminator left out, as the next update reads it.
  constexpr std::size_t MOST_CHARS = IDENTIFICATION_BUFFER_CHARS / 2 - 1;
  if (version.size() > MOST_CHARS) {
    return Unexpected(std::string(subject) + " has " + std::to_string(version.size()) +
                      " characters: the next update reads at most " + std::to_string(MOST_CHARS) +
                      " back from a device's registry and would find no version there");
  }
  // V1.0 itself too: a device it was installed on is a first-release device for the next update.
  if (!IsFirstReleaseVersion(version)) return {};
  return Unexpected(named +
                    " begins with \"V1.0\", as the first release's does: every later update " +
                    "takes a device with that version for a first-release device and low-level " +
                    "formats its NAND flash, settings and programs included; give the release " +
                    "a version that does not begin with V1.0");
}

Expected<void> CheckVersion(std::span<const std::uint8_t> description, std::string_view fileName) {
  return CheckReleaseVersion(DescriptionVersion(description),
                             std::string(fileName) + ": \"Version\"");
}

std::string_view DescriptionVersion(std::span<const std::uint8_t> description) {
  return ShownValue(
      std::string_view(reinterpret_cast<const char*>(description.data()), description.size()),
      DESCRIPTION_VERSION_KEY);
}

std::string_view DefaultModelName() {
  return ShownValue(SHIPPED_DESCRIPTION, DESCRIPTION_MODEL_KEY);
}

Expected<std::string> CheckModelName(std::span<const std::uint8_t> description,
                                     std::optional<std::string_view> confirmedModel,
                                     std::string_view fileName) {
  const std::string_view text(reinterpret_cast<const char*>(description.data()),
                              description.size());
  const std::string model(ShownValue(text, DESCRIPTION_MODEL_KEY));
  const std::string file = std::string(fileName) + ": \"ModelName\" " + model;
  if (confirmedModel) {
    if (model == *confirmedModel) return std::string();
    return Unexpected(file + " is not " + std::string(*confirmedModel) + ", the model confirmed");
  }
  if (model == DefaultModelName()) return std::string();
  // Nothing on the device checks this name: a typo reaches every device's registry.
  return file + " is not " + std::string(DefaultModelName()) +
         ", the model of the payload built in by default; the devices updated would carry it " +
         "in their registry. If it is meant, confirm it: payload-check --model " + model +
         " (the build: -DFW_PAYLOAD_MODEL=" + model + ")";
}

Expected<void> CheckModule(std::span<const std::uint8_t> bytes, std::string_view fileName) {
  const std::string file = std::string(fileName) + ": ";
  if (bytes.empty()) return Unexpected(file + "empty");
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z') {
    return Unexpected(file + "does not begin with \"MZ\", so it is no library");
  }
  return {};
}

Expected<void> CheckPayload(const PayloadFiles& files) {
  if (files.image.empty()) return Unexpected(std::string(IMAGE_FILE) + ": empty");
  if (Expected<void> image = CheckBinImage(files.image); !image) return image;
  if (Expected<void> description = CheckDescription(files.description); !description) {
    return description;
  }
  if (Expected<void> version = CheckVersion(files.description); !version) return version;
  if (Expected<void> driver = CheckModule(files.driver, DRIVER_FILE); !driver) return driver;
  return CheckModule(files.lock, LOCK_FILE);
}

std::string DescribePassedPayload(const PayloadFiles& files) {
  const Expected<std::uint64_t> records = WalkBinImage(files.image, IMAGE_FILE);
  const std::string_view description(reinterpret_cast<const char*>(files.description.data()),
                                     files.description.size());
  return std::string(IMAGE_FILE) + " is a BIN image of " + std::to_string(files.image.size()) +
         " bytes in " + std::to_string(records ? *records : 0) +
         " records with matching checksums, within the " + std::to_string(IMAGE_AREA_LIMIT) +
         "-byte image area; " + std::string(DESCRIPTION_FILE) + " shows model " +
         std::string(ShownValue(description, DESCRIPTION_MODEL_KEY)) + " version " +
         std::string(ShownValue(description, DESCRIPTION_VERSION_KEY)) + "; " +
         std::string(DRIVER_FILE) + " (" + std::to_string(files.driver.size()) + " bytes) and " +
         std::string(LOCK_FILE) + " (" + std::to_string(files.lock.size()) +
         " bytes) begin with \"MZ\"";
}

Expected<void> CheckPayloadFolder(const std::filesystem::path& folder) {
  const Expected<PayloadFiles> files = ReadPayloadFolder(folder);
  if (!files) return Unexpected(files.error());
  return CheckPayload(*files);
}

}  // namespace fw::payload

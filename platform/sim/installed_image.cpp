// The installed image's lines of the device's state file.
#include "platform/sim/installed_image.h"

#include <cstdio>

#include "platform/sim/text_fields.h"

namespace fw::sim {
namespace {

constexpr std::string_view COMMENT =
    "# installed_image: LENGTH CRC32 of the image that the last run to verify one installed on\n"
    "#   the chips; installed_model, installed_version: the model and version its description\n"
    "#   carries (a restart boots them); installed_program: CRC32 NAME of the program file that\n"
    "#   carried it (absent: the runner's own payload). No installed_image: no run recorded\n"
    "#   one, and the chips are judged against the runner's payload.\n";

// The first blank-separated word of *rest, taken off it.
std::string_view Word(std::string_view* rest) {
  const std::size_t space = rest->find_first_of(BLANKS);
  const std::string_view word = rest->substr(0, space);
  *rest = space == std::string_view::npos ? std::string_view() : TrimLeft(rest->substr(space));
  return word;
}

// A number of the record, into *value.
bool Number(std::string_view text, std::uint32_t* value) {
  const std::optional<std::uint32_t> number = ParseStateNumber(text);
  if (number) *value = *number;
  return number.has_value();
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

Expected<bool> ParseInstalledImageKey(std::string_view key, std::string_view value,
                                      std::optional<InstalledImage>& image) {
  if (key != "installed_image" && key != "installed_model" && key != "installed_version" &&
      key != "installed_program") {
    return false;
  }
  InstalledImage& record = image ? *image : image.emplace();
  const std::string bad = std::string(key) + ": '" + std::string(value) + "' is not ";
  if (key == "installed_image") {
    std::string_view rest = value;
    const std::string_view length = Word(&rest);
    const std::string_view crc = Word(&rest);
    if (!Number(length, &record.bytes) || record.bytes == 0 || !Number(crc, &record.crc32) ||
        !rest.empty()) {
      return Unexpected(bad + "LENGTH CRC32 (a length of 1 or more)");
    }
    return true;
  }
  if (key == "installed_program") {
    std::string_view rest = value;
    InstallingProgram program;
    if (!Number(Word(&rest), &program.crc32) || rest.empty()) {
      return Unexpected(bad + "CRC32 NAME");
    }
    program.name = std::string(rest);
    record.program = program;
    return true;
  }
  if (value.empty()) return Unexpected(std::string(key) + " without a value");
  (key == "installed_model" ? record.model : record.version) = std::string(value);
  return true;
}

Expected<void> CheckInstalledImage(const std::optional<InstalledImage>& image) {
  if (image && image->bytes == 0) {
    return Unexpected(
        "installed_model, installed_version or installed_program without "
        "installed_image");
  }
  return {};
}

std::string FormatInstalledImage(const InstalledImage& image) {
  std::string out(COMMENT);
  out += "installed_image=" + std::to_string(image.bytes) + " " + Hex(image.crc32) + "\n";
  if (image.model) out += "installed_model=" + *image.model + "\n";
  if (image.version) out += "installed_version=" + *image.version + "\n";
  if (image.program) {
    out += "installed_program=" + Hex(image.program->crc32) + " " + image.program->name + "\n";
  }
  return out;
}

}  // namespace fw::sim

// Judging a device's chips against the image its state records, or this payload's.
#include "tools/chips_verdict.h"

#include <cstdio>

#include "device/firmware_description.h"
#include "platform/crc32.h"
#include "platform/host/text.h"
#include "tools/first_boot.h"
#include "tools/messages.h"
#include "tools/payload_entries.h"

namespace fw::tools {
namespace {

// A description value as the registry will hold it (a byte to a character), if it fits a line.
std::optional<std::string> LineValue(const PayloadStore& store, std::string_view key) {
  const std::optional<std::string_view> value =
      PayloadDescriptionValue(PayloadDescriptionText(store), key);
  if (!value || value->empty() || value->find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return Utf16ToUtf8(Widen(*value));
}

// The image's CRC-32 as the build recorded it, where the record has the image at its length:
// the updater holds its payload to that record before it changes the chips (a payload that
// differs is refused as damaged), and the record spares a pass over tens of megabytes. Worked out
// where there is no record.
std::uint32_t ImageCrc32(const PayloadStore& store, std::span<const std::uint8_t> image) {
  const std::optional<PayloadChecksum> row = RecordedImage(store);
  return row && row->length == image.size() ? row->crc32 : Crc32(image.data(), image.size());
}

}  // namespace

sim::InstalledImage ImageOf(const PayloadStore& store,
                            std::optional<sim::InstallingProgram> program) {
  const std::span<const std::uint8_t> image = PayloadImage(store);
  sim::InstalledImage record;
  record.bytes = static_cast<std::uint32_t>(image.size());
  record.crc32 = ImageCrc32(store, image);
  record.model = LineValue(store, DESCRIPTION_MODEL_KEY);
  record.version = LineValue(store, DESCRIPTION_VERSION_KEY);
  return ImageOf(record, std::move(program));
}

sim::InstalledImage ImageOf(const sim::InstalledImage& payload,
                            std::optional<sim::InstallingProgram> program) {
  sim::InstalledImage record = payload;
  if (program) program->name = EscapeForMessage(program->name);
  record.program = std::move(program);
  return record;
}

ChipsVerdict JudgeChips(sim::SimPlatform& platform, const PayloadStore& store, ChipsReading reading,
                        std::optional<sim::InstalledImage> payload) {
  ChipsVerdict verdict;
  verdict.reading = std::move(reading);
  const std::optional<sim::InstalledImage>& record = platform.state().installedImage;
  verdict.recorded = record.has_value();
  if (PayloadImage(store).empty() && !record) return verdict;
  verdict.payload = payload ? ImageOf(*payload, std::nullopt) : ImageOf(store);
  const bool sameImage =
      record && record->bytes == verdict.payload.bytes && record->crc32 == verdict.payload.crc32;
  if (verdict.reading.check.verified) {
    verdict.chips = ChipsImage::Payload;
    verdict.payloadsImage = true;
    // The record keeps the program that installed this image; one of another image is stale
    // (chips written back by hand).
    verdict.image = sameImage ? *record : verdict.payload;
    return verdict;
  }
  if (record && !sameImage &&
      HoldsImageOf(DeviceFlashView(platform, {}), record->bytes, record->crc32)) {
    verdict.chips = ChipsImage::Payload;
    verdict.image = *record;
    return verdict;
  }
  if (PayloadImage(store).empty()) return verdict;
  const ImageSurvey& survey = verdict.reading.survey;
  if (survey.erasedBlocks == survey.blocks) {
    verdict.chips = ChipsImage::Erased;
  } else if (survey.intactBlocks != 0) {
    verdict.chips = ChipsImage::Damaged;
  } else {
    verdict.chips = ChipsImage::Other;
  }
  return verdict;
}

ChipsVerdict JudgeChips(sim::SimPlatform& platform, const PayloadStore& store, bool withCrc32) {
  return JudgeChips(platform, store, ReadDeviceChips(platform, store, withCrc32));
}

std::optional<std::string> ChipsVersion(const ChipsVerdict& verdict, bool damaged,
                                        const std::optional<std::string>& registryVersion) {
  if (verdict.image) return verdict.image->version;
  if (damaged) return std::nullopt;
  return registryVersion;
}

std::string InstalledByText(const sim::InstalledImage& image) {
  if (!image.program) return "";
  return ", installed by run --program " + image.program->name + " (crc32 " +
         Hex32(image.program->crc32) + ")";
}

std::string InstalledImageText(const sim::InstalledImage& image) {
  return (image.version ? EscapeForMessage(*image.version) + "'s image" : "an image") +
         InstalledByText(image);
}

}  // namespace fw::tools

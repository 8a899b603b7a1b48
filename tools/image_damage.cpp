// Judging the image a power cut left on the chips.
#include "tools/image_damage.h"

#include <span>

#include "tools/first_boot.h"
#include "tools/flash_map.h"
#include "tools/payload_entries.h"

namespace fw::tools {

// The chips alone cannot tell a damaged image from an older whole one (the updater's image is
// the only one known here), so the run's own erases and writes say whether the old image was
// touched; the chips then say whether the new one is complete.
std::optional<sim::ImageDamage> DamageAfterCut(sim::SimPlatform& platform,
                                               const PayloadStore& store) {
  if (!platform.chipsChanged()) return std::nullopt;
  const std::span<const std::uint8_t> image = PayloadImage(store);
  const ImageCheck check = CheckImage(DeviceFlashView(platform, image));
  if (check.verified) return std::nullopt;
  const std::uint32_t blockSize = platform.state().geometry.blockSize;
  // Chip 0: the chips end before the image; its first block beyond them is on flash 2.
  sim::ImageDamage damage;
  damage.chip = check.chip == 0 ? 2 : check.chip;
  damage.block = static_cast<std::uint32_t>(check.chip == 0 ? platform.state().geometry.blockCount
                                                            : check.offset / blockSize);
  return damage;
}

bool HoldsPayloadImage(sim::SimPlatform& platform, const PayloadStore& store) {
  const std::span<const std::uint8_t> image = PayloadImage(store);
  return !image.empty() && CheckImage(DeviceFlashView(platform, image)).verified;
}

std::string DamageText(const sim::ImageDamage& damage) {
  return "its image is damaged (first damaged block: flash " + std::to_string(damage.chip) +
         " block " + std::to_string(damage.block) + ")";
}

}  // namespace fw::tools

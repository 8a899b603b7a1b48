// Judging from the chips whether a simulated device starts, after a run and at a restart.
#include "tools/image_damage.h"

#include "tools/first_boot.h"

namespace fw::tools {

// The chips alone cannot tell a damaged image from an older whole one (the updater's image is
// the only one known here), so the run's own erases and writes say whether the old image was
// touched; the chips then say whether the new one is complete.
std::optional<sim::ImageDamage> DamageAfterRun(sim::SimPlatform& platform, const ImageCheck& check,
                                               const std::optional<sim::ImageDamage>& before) {
  if (!platform.chipsChanged()) return before;
  if (check.verified) return std::nullopt;
  const sim::NorGeometry& geometry = platform.state().geometry;
  // Chip 0: the chips end before the image does (or the program carries none to compare): the
  // record names the last block the chips have, never one beyond them.
  sim::ImageDamage damage;
  damage.chip = check.chip == 0 ? 2 : check.chip;
  damage.block = static_cast<std::uint32_t>(
      check.chip == 0 ? (geometry.blockCount == 0 ? 0 : geometry.blockCount - 1)
                      : check.offset / geometry.blockSize);
  damage.running = true;
  return damage;
}

std::optional<std::string> StartDevice(sim::SimPlatform& platform, const ChipsVerdict& verdict) {
  std::optional<sim::ImageDamage>& damage = platform.state().damagedImage;
  if (damage && verdict.image) damage.reset();
  if (damage) {
    damage->running = false;
    return std::nullopt;
  }
  return BootImage(platform, verdict);
}

bool DoesNotStart(const sim::DeviceState& state) {
  return state.damagedImage && !state.damagedImage->running;
}

std::string DamageText(const sim::ImageDamage& damage) {
  return "its image is damaged (first damaged block: flash " + std::to_string(damage.chip) +
         " block " + std::to_string(damage.block) + ")";
}

std::string WillNotStartText(const sim::ImageDamage& damage) {
  return "WILL NOT START if restarted: " + DamageText(damage) + "; re-run the update first";
}

}  // namespace fw::tools

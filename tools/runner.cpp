// The init and run commands over a simulated device folder.
#include "tools/runner.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/update_sequence.h"
#include "platform/host/text.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/sim_platform.h"
#include "target/device_identification.h"
#include "tools/device_time_text.h"
#include "tools/fault_outcome.h"
#include "tools/fault_reach.h"
#include "tools/first_boot.h"
#include "tools/image_damage.h"
#include "tools/messages.h"
#include "tools/quiet_device.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;

// The chips of the real board: 16 MiB each, 128 blocks of 128 KiB, 512-byte sectors.
constexpr sim::NorGeometry BOARD_CHIPS{512, 0x20000, 128};

bool MakeDevice(const fs::path& dir, bool legacy, std::ostream& err) {
  sim::InitOptions init;
  init.legacy = legacy;
  init.geometry = BOARD_CHIPS;
  if (const Expected<void> made = sim::InitDeviceFolder(dir, init); !made) {
    Tell(err, made.error());
    return false;
  }
  return true;
}

// What this run's update touches, read without a platform call so that the trace and the fault
// counts are the run's alone.
UpdateReach ReachOf(sim::SimPlatform& platform, const PayloadStore& store) {
  UpdateReach reach;
  reach.geometry = platform.state().geometry;
  reach.imageLength =
      store.SizeofResource(store.FindResource(PAYLOAD_TYPE_FIRMWARE, FIRMWARE_IMAGE_ID));
  const std::optional<std::u16string> version =
      platform.registry().GetText(FIRMWARE_KEY, VERSION_VALUE);
  // The updater reads at most this many characters; a longer text counts as missing there.
  constexpr std::size_t READ_CHARS = IDENTIFICATION_BUFFER_CHARS / 2 - 1;
  reach.legacy =
      version && version->size() <= READ_CHARS && version->starts_with(FIRST_RELEASE_PREFIX);
  return reach;
}

}  // namespace

int InitCommand(const Options& options, std::ostream& err) {
  if (!MakeDevice(options.dir, options.legacy, err)) return STATUS_RUNNER_ERROR;
  Tell(err, "made a new device" +
                std::string(options.legacy ? " on the first firmware release" : "") + " in " +
                options.dir);
  return 0;
}

int RunCommand(const Options& options, const PayloadStore& store, std::ostream& err,
               const volatile std::sig_atomic_t* powerSwitch) {
  const bool defaultDevice = options.dir.empty();
  const fs::path dir = defaultDevice ? fs::path(DEFAULT_DEVICE_DIR) : fs::path(options.dir);
  if (defaultDevice) {
    std::error_code ec;
    if (!fs::exists(dir, ec) && !ec) {
      if (!MakeDevice(dir, false, err)) return STATUS_RUNNER_ERROR;
      Tell(err, "made a new device in ./" + dir.string());
    }
  }

  std::ofstream trace;  // opened once the run is sure to go ahead, so a refusal keeps the old one
  sim::StdioConsole console(powerSwitch);
  sim::SimOptions simOptions;
  simOptions.console = &console;
  simOptions.trace = options.traceFile.empty() ? nullptr : &trace;
  simOptions.realPauses = !options.noWait;
  simOptions.pace = options.pace;
  simOptions.faults = options.faults;
  simOptions.powerSwitch = powerSwitch;
  simOptions.waitNotices = &err;
  Expected<std::unique_ptr<sim::SimPlatform>> opened =
      sim::SimPlatform::Open(dir, std::move(simOptions));
  if (!opened) {
    Tell(err, opened.error());
    return STATUS_RUNNER_ERROR;
  }
  const std::unique_ptr<sim::SimPlatform> platform = std::move(*opened);

  // The updater runs on a device that is up; one whose image a cut damaged is not, until the
  // operator says it was restored.
  if (std::optional<sim::ImageDamage>& damage = platform->state().damagedImage; damage) {
    if (!options.assumeRecovered) {
      Tell(err, "the updater could not run on the device in " + dir.string() +
                    ", which does not start: " + DamageText(*damage) +
                    "; once the image is restored by other means (the boot loader, a "
                    "programmer), run again with --assume-recovered");
      return STATUS_RUNNER_ERROR;
    }
    damage.reset();
  }

  if (const Expected<void> reachable = CheckFaultReach(options.faults, ReachOf(*platform, store));
      !reachable) {
    Tell(err, reachable.error());
    return STATUS_RUNNER_ERROR;
  }
  if (!options.traceFile.empty()) {
    trace.open(options.traceFile, std::ios::out | std::ios::trunc);
    if (!trace) {
      Tell(err, "cannot write the trace file " + options.traceFile + ": " + std::strerror(errno));
      return STATUS_RUNNER_ERROR;
    }
  }

  const ExitStatus status = RunUpdate(*platform, Utf8ToUtf16(options.argumentText), store);

  const bool powerLost = platform->poweredOff();
  // The device comes up again on whatever the run left on its chips, unless the cut left them
  // without a whole image.
  const std::optional<sim::ImageDamage> damage =
      powerLost ? DamageAfterCut(*platform, store) : std::nullopt;
  platform->state().damagedImage = damage;
  std::optional<std::string> booted;
  if (!damage && (powerLost || platform->restartRequested() || platform->rebootRequested())) {
    booted = BootPayloadImage(*platform, store);
  }
  if (const Expected<void> saved = platform->Save(); !saved) {
    Tell(err, "the device could not be saved: " + saved.error());
    return STATUS_RUNNER_ERROR;
  }
  if (trace.is_open()) {
    trace.flush();
    if (!trace) Tell(err, "the trace file " + options.traceFile + " is incomplete: a write failed");
  }
  if (platform->rebootRequested()) {
    Tell(err, "the updater started the reboot program (\\windows\\reboot.exe)");
  }
  if (platform->restartRequested()) {
    Tell(err, "the flash driver restarted the device (hardware reset)");
  }
  if (booted) Tell(err, *booted);
  // The road ends with 0 before anything is erased only where the operator declines.
  if (status == EXIT_STATUS_OK && !powerLost && platform->deviceTime().blockErases == 0) {
    Tell(err,
         "the update was declined: nothing on the flash chips or in the settings changed (the "
         "flash drivers installed for it were removed again)");
  }
  Tell(err, DeviceTimeLine(platform->deviceTime()));
  const FaultOutcome faults = UnstruckFaults(*platform);
  for (const std::string& line : faults.lines) Tell(err, line);
  if (powerSwitch != nullptr && *powerSwitch != 0) {
    Tell(err, "interrupted: the run ended as a power cut at that moment");
  }
  if (damage) {
    Tell(err,
         "the power failed during the run, while the image was being erased or programmed; the "
         "device does not start: " +
             DamageText(*damage) + " (status 3)");
    return STATUS_POWER_LOST;
  }
  if (powerLost) {
    Tell(err,
         "the power failed during the run; the device will come up as after a restart "
         "(status 3)");
    return STATUS_POWER_LOST;
  }
  // The cut asked for did not happen: a status 0 would pass for a rehearsal of it.
  if (faults.powerCutMissed && status == EXIT_STATUS_OK) {
    Tell(err, "no power cut struck: status 2 in place of the updater's 0");
    return STATUS_RUNNER_ERROR;
  }
  return status;
}

int RestartCommand(const Options& options, const PayloadStore& store, std::ostream& err) {
  const std::unique_ptr<QuietDevice> device = QuietDevice::Open(options.dir, false, err);
  if (!device) return STATUS_RUNNER_ERROR;
  sim::SimPlatform* const platform = &device->platform();
  // Counted as a restart, the device is brought up again when it is saved.
  ++platform->state().restarts;
  std::optional<sim::ImageDamage>& damage = platform->state().damagedImage;
  // Chips that hold the image whole again (written back by hand) start the device.
  if (damage && HoldsPayloadImage(*platform, store)) damage.reset();
  const std::optional<std::string> booted =
      damage ? std::nullopt : BootPayloadImage(*platform, store);
  if (const Expected<void> saved = platform->Save(); !saved) {
    Tell(err, "the device could not be saved: " + saved.error());
    return STATUS_RUNNER_ERROR;
  }
  Tell(err, "restarted the device in " + options.dir + " (restart " +
                std::to_string(platform->state().restarts) +
                "): the flash claim marker clear, the boot devices loaded");
  if (damage) {
    Tell(err, "the device does not start: " + DamageText(*damage));
  } else {
    Tell(err, booted.value_or("the chips do not hold this payload's image, verified: the "
                              "registry keeps its model and version"));
  }
  return 0;
}

}  // namespace fw::tools

// The init and run commands over a simulated device folder.
#include "tools/runner.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/update_sequence.h"
#include "device/device_identification.h"
#include "device/firmware_description.h"
#include "emulator/arm_cpu.h"
#include "platform/crc32.h"
#include "platform/host/host_file.h"
#include "platform/host/text.h"
#include "platform/sim/console.h"
#include "platform/sim/device_folder.h"
#include "platform/sim/folder_lock.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/terminal_input.h"
#include "tools/chips_verdict.h"
#include "tools/closing_answers.h"
#include "tools/device_time_text.h"
#include "tools/device_values.h"
#include "tools/fault_outcome.h"
#include "tools/fault_reach.h"
#include "tools/first_boot.h"
#include "tools/flash_map.h"
#include "tools/folder_changes.h"
#include "tools/host_signals.h"
#include "tools/image_damage.h"
#include "tools/messages.h"
#include "tools/payload_entries.h"
#include "tools/program_run.h"
#include "tools/quiet_device.h"
#include "tools/recording_console.h"
#include "tools/refusal_reasons.h"
#include "tools/run_history.h"
#include "tools/run_outcome.h"
#include "tools/run_outputs.h"
#include "tools/run_report.h"
#include "tools/silent_switch.h"
#include "tools/unwritten_files.h"

namespace fw::tools {
namespace {

namespace fs = std::filesystem;

// The chips of the real board: 16 MiB each, 128 blocks of 128 KiB, 512-byte sectors.
constexpr sim::NorGeometry BOARD_CHIPS{512, 0x20000, 128};

Expected<void> MakeDevice(const fs::path& dir, bool legacy,
                          const volatile std::sig_atomic_t* stop) {
  sim::InitOptions init;
  init.legacy = legacy;
  init.geometry = BOARD_CHIPS;
  init.stop = stop;
  return sim::InitDeviceFolder(dir, init);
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

// Whether the flash driver's devices ("NOR1:", "NOR2:") are loaded on the device now.
bool FlashDriversLoaded(const sim::DeviceState& state) {
  return std::ranges::any_of(
      state.loadedDevices, [](const sim::LoadedDevice& device) { return device.prefix == u"NOR"; });
}

// The one line for a run whose process stopped before the updater's own end; driversLoaded:
// as the process left the device.
std::string StopLine(sim::ProcessStop stop, const Options& options, const fs::path& dir,
                     const volatile std::sig_atomic_t* endSwitch, bool driversLoaded,
                     bool claimedBefore) {
  const std::string ended =
      ", as when its console is closed or it is killed: the device keeps running, not restarted, " +
      std::string(driversLoaded ? "with its flash drivers loaded"
                                : "its flash drivers already removed") +
      " (status 3)";
  switch (stop) {
    case sim::ProcessStop::EndSwitch:
      return SignalName(endSwitch != nullptr ? *endSwitch : 0) +
             " ended the updater's process during the run" + ended;
    case sim::ProcessStop::EndFault: {
      const std::uint32_t count = sim::FaultSet(options.faults).EndAfterFlashRequests().value_or(0);
      return "the updater's process ended after " + std::to_string(count) + " flash request" +
             (count == 1 ? "" : "s") + " (the end fault)" + ended;
    }
    case sim::ProcessStop::WaitsForever:
      return "the flash claim marker in " + (dir / "state").string() + " is set (" +
             (claimedBefore ? "left by an earlier run" : "by this run's own earlier claim") +
             "): the device would wait there until restarted, so the run stops at that point "
             "(status 3); restart the device first";
    case sim::ProcessStop::None:
      break;
  }
  return {};
}

// Adds the run to the folder's history: the runner's own record, beside the device's parts.
void RecordRun(sim::SimPlatform& platform, const HistoryEntry& entry, std::ostream& err) {
  if (const Expected<void> added = AppendHistory(platform.folder(), entry); !added) {
    Tell(err, "the run's line could not be added to the device's history: " + added.error());
  }
}

// The payload's own model and version, as its description gives them.
std::optional<std::string> PayloadValue(const PayloadStore& store, std::string_view key) {
  const std::optional<std::string_view> text =
      PayloadDescriptionValue(PayloadDescriptionText(store), key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The runner's own file, for the report: the program that ran when no --program was given. A
// runner larger than this is no build of ours, and its CRC-32 is left unsaid.
constexpr std::uint64_t MAX_RUNNER_SIZE = std::uint64_t{1} << 30;

ProgramRecord RunnerProgram(const PayloadStore& store) {
  ProgramRecord record;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  record.path = ec ? std::string(PROGRAM_NAME) : self.string();
  HostRead how;
  how.maxBytes = MAX_RUNNER_SIZE;
  how.followLinks = true;
  // Digested as it is read: the runner carries its whole payload, tens of megabytes.
  std::uint32_t crc = 0;
  if (!ec && ReadHostPieces(self, how, [&crc](std::span<const std::uint8_t> piece) {
        crc = Crc32(piece.data(), piece.size(), crc);
      })) {
    record.crc32 = crc;
  }
  record.payloadVersion = PayloadValue(store, DESCRIPTION_VERSION_KEY);
  return record;
}

}  // namespace

int InitCommand(const Options& options, std::ostream& err, const volatile std::sig_atomic_t* stop) {
  if (const Expected<void> made = MakeDevice(options.dir, options.legacy, stop); !made) {
    if (stop != nullptr && *stop != 0) {
      Tell(err, SignalName(*stop) + " stopped init: no device was made in " + options.dir +
                    ", and nothing of one was left behind");
      EndBySignal(*stop);
    }
    Tell(err, made.error());
    return STATUS_RUNNER_ERROR;
  }
  Tell(err, "made a new device" +
                std::string(options.legacy ? " on the first firmware release" : "") + " in " +
                options.dir);
  if (stop != nullptr && *stop != 0) {
    Tell(err, SignalName(*stop) + " came after the device was made: it is whole");
  }
  return 0;
}

namespace {

// One run on a device folder, from its opening to its closing lines: what each step finds, the
// next one reads. Members in the order they are needed: the platform, made last, holds the
// consoles, the trace and the file calls, and is gone first.
struct DeviceRun {
  DeviceRun(const Options& givenOptions, const PayloadStore& givenStore,
            const ProgramFile* givenProgram, std::ostream& errStream,
            const volatile std::sig_atomic_t* givenEndSwitch, RunReport& givenReport)
      : options(givenOptions),
        store(givenStore),
        program(givenProgram),
        err(errStream),
        endSwitch(givenEndSwitch),
        report(givenReport),
        dir(givenOptions.dir.empty() ? fs::path(DEFAULT_DEVICE_DIR) : fs::path(givenOptions.dir)),
        stdio(givenEndSwitch),
        console(stdio) {}
  DeviceRun(const DeviceRun&) = delete;
  DeviceRun& operator=(const DeviceRun&) = delete;

  // A status 2 of the runner's own: its line said once, and its words kept for the report.
  int Refuse(std::string line) {
    Tell(err, line);
    report.message = std::move(line);
    return STATUS_RUNNER_ERROR;
  }
  // An attempt the runner refused is in the history too; the device's own parts stay as they
  // were.
  int NotRun(std::string line, std::string why) {
    const bool damaged = platform->state().damagedImage.has_value();
    const std::optional<std::string> chips =
        ChipsVersion(JudgeChips(*platform, store, false), damaged, versionBefore);
    RecordRun(*platform,
              {HistoryTimeNow(), RunOutcome::NotRun, why, versionBefore, chips, versionBefore},
              err);
    report.reason = std::move(why);
    return Refuse(std::move(line));
  }

  const Options& options;
  const PayloadStore& store;
  const ProgramFile* program;  // nullptr: the updater built in
  std::ostream& err;
  const volatile std::sig_atomic_t* endSwitch;
  RunReport& report;
  const fs::path dir;

  // Held to the end: two runs on one device would both program its chips.
  std::optional<sim::FolderLock> lock;
  // Opened once the run is sure to go ahead, so a refusal keeps the old one; until then the
  // stream has nowhere to write.
  std::optional<HostFileWriter> traceFile;
  std::ostream trace{nullptr};
  sim::StdioConsole stdio;
  RecordingConsole console;
  std::optional<sim::CharacterInput> characterInput;  // each answer as it is typed, at a terminal
  std::vector<sim::SimCall> fileCalls;  // to say what the device could not write, as it will not
  std::unique_ptr<sim::SimPlatform> platform;

  // The device before the run.
  std::optional<std::string> versionBefore;
  bool claimedBefore = false;
  // A program given to run --program may change anything: what it left is compared with these.
  std::optional<FilesSnapshot> filesBefore;
  std::string registryBefore;

  // What the run did.
  ExitStatus status = EXIT_STATUS_OK;
  std::optional<emulator::ArmFault> programFault;
  bool powerLost = false;
  sim::ProcessStop stop = sim::ProcessStop::None;

  // What the run is judged to have left.
  bool chipsVerified = false;
  std::optional<std::string> booted;  // the line of a restart that brought the device up
  RunOutcome outcome = RunOutcome::NotRun;
  bool failed = false;  // refused or unverified: the updater's reason read from its words
  std::optional<UpdaterReason> reason;
};

// The device folder opened and locked, and every check before the updater starts; a status
// when the run does not go ahead.
std::optional<int> PrepareRun(DeviceRun& run) {
  const Options& options = run.options;
  if (options.dir.empty()) {
    std::error_code ec;
    if (!fs::exists(run.dir, ec) && !ec) {
      // Another run may make it at the same time: then its lock below says so.
      if (const Expected<void> made = MakeDevice(run.dir, false, run.endSwitch); made) {
        Tell(run.err, "made a new device in ./" + run.dir.string());
      } else if (!fs::exists(run.dir / "state", ec)) {
        return run.Refuse(made.error());
      }
    }
  }

  Expected<sim::FolderLock> lock = sim::FolderLock::Take(run.dir, sim::FolderLock::Mode::Exclusive);
  if (!lock) return run.Refuse(lock.error());
  run.lock.emplace(std::move(*lock));

  run.characterInput.emplace();
  sim::SimOptions simOptions;
  simOptions.console = &run.console;
  simOptions.trace = options.traceFile.empty() ? nullptr : &run.trace;
  simOptions.realPauses = !options.noWait;
  simOptions.pace = options.pace;
  simOptions.faults = options.faults;
  simOptions.endSwitch = run.endSwitch;
  simOptions.waitNotices = &run.err;
  simOptions.fileCalls = &run.fileCalls;
  Expected<std::unique_ptr<sim::SimPlatform>> opened =
      sim::SimPlatform::Open(run.dir, std::move(simOptions));
  if (!opened) return run.Refuse(opened.error());
  run.platform = std::move(*opened);
  sim::SimPlatform& platform = *run.platform;

  run.versionBefore = RegistryVersionOf(platform);
  run.claimedBefore = platform.state().claimMarker != 0;
  if (run.program != nullptr) {
    run.filesBefore = SnapshotFiles(run.dir / "files");
    run.registryBefore = platform.registry().Save();
  }

  // The updater runs on a device that is up: one still running on damaged chips is the usual
  // way back; one that did not start is not up until the operator says it was restored.
  if (std::optional<sim::ImageDamage>& damage = platform.state().damagedImage; damage) {
    if (!damage->running && !options.assumeRecovered) {
      return run.NotRun("the updater could not run on the device in " + run.dir.string() +
                            ", which does not start: " + DamageText(*damage) +
                            "; once the image is restored by other means (the boot loader, a "
                            "programmer), run again with --assume-recovered",
                        "does-not-start");
    }
    if (options.assumeRecovered) damage.reset();
  }

  if (const Expected<void> reachable =
          CheckFaultReach(options.faults, ReachOf(platform, run.store));
      !reachable) {
    return run.NotRun(reachable.error(), "fault-cannot-strike");
  }
  if (!options.traceFile.empty()) {
    Expected<HostFileWriter> begun = HostFileWriter::Begin(options.traceFile);
    if (!begun) {
      return run.Refuse("cannot write the trace file " + options.traceFile + ": " + begun.error());
    }
    run.traceFile.emplace(std::move(*begun));
    run.trace.rdbuf(run.traceFile->stream().rdbuf());
  }

  if (const std::string_view word = SilentSwitchLookalike(options.argumentText); !word.empty()) {
    Tell(run.err, "the updater's first argument '" + std::string(word) +
                      "' is not its silent switch, which is exactly -s: the device program "
                      "ignores it and runs interactively");
  }
  return std::nullopt;
}

// The updater built in, or the ARM program given, on the device; a status when the program
// could not start.
std::optional<int> RunProgram(DeviceRun& run) {
  RunReport& report = run.report;
  sim::SimPlatform& platform = *run.platform;
  report.sysObjectId.before = SysObjectIdOf(platform);
  report.modelName.before = ModelNameOf(platform);
  report.registryVersion.before = run.versionBefore;
  if (run.program == nullptr) {
    run.status = RunUpdate(platform, Utf8ToUtf16(run.options.argumentText), run.store);
  } else {
    emulator::ArmRunOptions armOptions;
    armOptions.checkAlignment = !run.options.noCheckAlignment;
    // For bench/arm_run.sh alone: the memory hook's own cost, without the check.
    const char* bench = std::getenv("FWUPDATE_SIM_BENCH_ACCESS_HOOK");
    armOptions.emptyAccessHook =
        run.options.noCheckAlignment && bench != nullptr && std::string_view(bench) == "empty";
    // A cut, an end fault or a signal ends the emulated process at once, as on the device.
    armOptions.stopRequested = [&platform] { return platform.ProcessGone(); };
    const Expected<emulator::ArmRun> arm =
        run.program->program().Run(platform, Utf8ToUtf16(run.options.argumentText), armOptions);
    if (!arm) {
      // Refused before its first instruction: nothing of the device changed.
      return run.Refuse("the ARM program could not be started: " + arm.error());
    }
    report.cpuInstructions = arm->instructions;
    report.exitCode = arm->exitCode;
    run.programFault = arm->fault;
    // Only the updater's own statuses pass as the run's; any other code is a failed run that the
    // runner names (an exit code of 256 must not end the runner with 0).
    run.status = arm->exitCode && *arm->exitCode <= EXIT_STATUS_FAILED
                     ? static_cast<ExitStatus>(*arm->exitCode)
                     : EXIT_STATUS_FAILED;
  }
  run.powerLost = platform.poweredOff();
  run.stop = platform.processStop();
  return std::nullopt;
}

// What the run left: the chips read once and judged, the damage and the installed image
// recorded in the state, a restart's boot, the outcome and the report's fields.
void JudgeRun(DeviceRun& run) {
  sim::SimPlatform& platform = *run.platform;
  RunReport& report = run.report;
  ChipsReading chips = ReadDeviceChips(platform, run.store, !run.options.reportFile.empty());
  run.chipsVerified = chips.check.verified;
  std::optional<sim::ImageDamage>& damage = platform.state().damagedImage;
  damage = DamageAfterRun(platform, chips.check, damage);
  // Saved with the rest of the state, so the record and the chips it describes go together.
  const sim::InstalledImage payloadImage = ImageOf(run.store);
  if (run.chipsVerified && platform.chipsChanged()) {
    platform.state().installedImage =
        ImageOf(payloadImage, run.program ? std::optional(run.program->identity()) : std::nullopt);
  }
  const ChipsVerdict verdict = JudgeChips(platform, run.store, std::move(chips), payloadImage);
  const bool restarted = run.powerLost || platform.restartRequested() || platform.rebootRequested();
  if (restarted) run.booted = StartDevice(platform, verdict);

  // One outcome for the report and the history, from the run's facts.
  RunFacts facts;
  facts.status = run.status;
  facts.flashChanged = platform.deviceTime().blockErases != 0;
  facts.chipsVerified = run.chipsVerified;
  facts.powerLost = run.powerLost;
  facts.processEnded =
      run.stop == sim::ProcessStop::EndSwitch || run.stop == sim::ProcessStop::EndFault;
  facts.programFault = run.programFault.has_value();
  facts.waitsForever = run.stop == sim::ProcessStop::WaitsForever;
  run.outcome = DeriveOutcome(facts);
  report.outcome = std::string(OutcomeName(run.outcome));
  if (run.outcome == RunOutcome::ProgramFault) {
    report.reason = run.programFault->reason;
    report.faultPc = run.programFault->pc;
    report.faultFunction = run.programFault->function;
  }
  run.failed = run.outcome == RunOutcome::Refused || run.outcome == RunOutcome::Unverified;
  if (run.failed) {
    run.reason = ReasonInTranscript(run.console.transcript());
    report.reason = run.reason ? std::string(run.reason->reason) : "unknown";
  }
  report.sysObjectId.after = SysObjectIdOf(platform);
  report.modelName.after = ModelNameOf(platform);
  report.registryVersion.after = RegistryVersionOf(platform);
  report.payloadModelName = PayloadValue(run.store, DESCRIPTION_MODEL_KEY);
  report.payloadVersion = PayloadValue(run.store, DESCRIPTION_VERSION_KEY);
  report.chipsVersion = ChipsVersion(verdict, damage.has_value(), run.versionBefore);
  report.damage = damage;
  report.imageVerified = run.chipsVerified;
  report.imageCrc32 = verdict.reading.survey.crc32.value_or(0);
  report.deviceMicros = platform.deviceTime().micros;
  report.deviceTime = AboutDuration(platform.deviceTime().micros);
  report.inputEnded = run.stdio.inputEnded();
  report.transcript = run.console.transcript();
}

// The device folder saved, the history's line its last step, and the trace written; a status
// when the device could not be saved.
std::optional<int> SaveRun(DeviceRun& run) {
  sim::SimPlatform& platform = *run.platform;
  RunReport& report = run.report;
  // Where both go to one screen, the runner's lines start on a line of their own.
  if (const std::string& text = run.console.transcript();
      !text.empty() && !text.ends_with('\n') && sim::OutputsShareOnePlace()) {
    run.err << '\n';
  }
  if (const std::string& why = platform.changeRecordError(); !why.empty()) {
    Tell(run.err,
         "the chips were not changed: the record that the image is being changed, due "
         "before the first change, could not be written: " +
             why);
  }
  RaiseTestSignalAt("save");
  // The history's line is the save's last step, once what it describes is on the disk.
  const Expected<void> saved = platform.Save([&] {
    RecordRun(platform,
              {HistoryTimeNow(), run.outcome, report.reason, run.versionBefore, report.chipsVersion,
               report.registryVersion.after},
              run.err);
  });
  // The trace is whole whatever the save did: the run made its calls.
  if (run.traceFile) {
    if (const Expected<void> written = run.traceFile->Commit(); !written) {
      Tell(run.err,
           "cannot write the trace file " + run.options.traceFile + ": " + written.error());
    }
  }
  if (saved) return std::nullopt;
  if (run.outcome == RunOutcome::Refused && !platform.chipsChanged()) {
    return run.Refuse("the updater refused the update before anything on the chips changed (" +
                      *report.reason + "), but the device could not be saved: " + saved.error());
  }
  // The chip files hold what the run wrote whatever the save did: say what that is.
  return run.Refuse(
      std::string("the update ended with the chips holding ") +
      (run.chipsVerified ? "this payload's image, verified" : "no verified image of this payload") +
      ", but the device could not be saved: " + saved.error());
}

// The lines that say what the run did to the device, and its exit status.
int SayRun(DeviceRun& run) {
  sim::SimPlatform& platform = *run.platform;
  RunReport& report = run.report;
  std::ostream& err = run.err;
  const std::optional<sim::ImageDamage>& damage = platform.state().damagedImage;
  if (platform.rebootRequested()) {
    Tell(err, "the updater started the reboot program (\\windows\\reboot.exe)");
  }
  if (platform.restartRequested()) {
    Tell(err, "the flash driver restarted the device (hardware reset)");
  }
  if (run.booted) Tell(err, *run.booted);
  if (!run.powerLost && DoesNotStart(platform.state())) {
    Tell(err, "the device does not start: " + DamageText(*damage));
  }
  for (const std::string& line : UnwrittenFileLines(run.fileCalls, run.dir / "files")) {
    Tell(err, line);
  }
  // The road ends with 0 before anything is erased only where the operator declines.
  if (run.status == EXIT_STATUS_OK && !run.powerLost && run.stop == sim::ProcessStop::None &&
      platform.deviceTime().blockErases == 0) {
    const std::string changes =
        run.filesBefore
            ? ChangesText(platform.registry().Save() != run.registryBefore, platform.chipsChanged(),
                          ChangedFiles(*run.filesBefore, SnapshotFiles(run.dir / "files")))
            : std::string();
    if (changes.empty()) {
      Tell(err,
           "the update was declined: nothing on the flash chips or in the settings changed (the "
           "flash drivers installed for it were removed again)");
    } else {
      Tell(err, "the ARM program ended with 0 before any erase, but it changed " + changes);
    }
  }
  if (run.stdio.inputEnded() && report.outcome == "updated") {
    Tell(err, InputEndedLine(ReadClosingAnswers(run.console.transcript(), run.console.reads()))
                  .value_or("input ended before the updater's last question: it took the "
                            "silent defaults from there on"));
  }
  if (run.stdio.inputEnded() && report.outcome == "declined") {
    Tell(err, "input ended at the confirmation, which declines the update");
  }
  if (run.failed) {
    report.message = std::string(report.outcome == "refused"
                                     ? "the updater refused before anything on the chips changed ("
                                     : "the update failed (") +
                     *report.reason + "): " +
                     (run.reason ? std::string(run.reason->words) : "the updater did not say why");
    Tell(err, *report.message);
  }
  std::string timeLine = DeviceTimeLine(platform.deviceTime());
  if (report.cpuInstructions) {
    timeLine += "; the ARM program ran " + GroupedDigits(*report.cpuInstructions) +
                " instructions on the emulated CPU" +
                (report.checks.alignment ? "" : ", alignment unchecked (--no-check-alignment)");
  }
  Tell(err, timeLine);
  const FaultOutcome faults = UnstruckFaults(platform);
  for (std::size_t i = 0; i < faults.struck.size(); ++i) {
    report.faults.push_back({sim::DescribeFault(platform.faults().faults()[i]), faults.struck[i]});
  }
  for (const std::string& line : faults.lines) Tell(err, line);
  if (damage && damage->running) {
    Tell(err, "the device still runs, but it " + WillNotStartText(*damage));
  }
  if (run.programFault) return run.Refuse(ProgramFaultLine(*run.programFault));
  if (run.powerLost && damage) {
    Tell(err,
         std::string("the power failed during the run") +
             (platform.chipsChanged() ? ", while the image was being erased or programmed"
                                      : ", on chips an earlier run left without a whole image") +
             "; the device does not start: " + DamageText(*damage) + " (status 3)");
    return STATUS_POWER_LOST;
  }
  if (run.powerLost) {
    Tell(err,
         "the power failed during the run; the device will come up as after a restart "
         "(status 3)");
    return STATUS_POWER_LOST;
  }
  if (run.stop != sim::ProcessStop::None) {
    Tell(err, StopLine(run.stop, run.options, run.dir, run.endSwitch,
                       FlashDriversLoaded(platform.state()), run.claimedBefore));
    return STATUS_RUN_STOPPED;
  }
  if (run.endSwitch != nullptr && *run.endSwitch != 0) {
    Tell(err, SignalName(*run.endSwitch) +
                  " came after the update had ended: the device was saved as the update left it");
  }
  if (report.exitCode && *report.exitCode > EXIT_STATUS_FAILED) {
    Tell(err, "the ARM program's process ended with exit code " + std::to_string(*report.exitCode) +
                  ", which is none of the updater's statuses (0, 1): status 2");
    return STATUS_RUNNER_ERROR;
  }
  // The cut asked for did not happen: a status 0 would pass for a rehearsal of it.
  if (faults.powerCutMissed && run.status == EXIT_STATUS_OK) {
    return run.Refuse("no power cut struck: status 2 in place of the updater's 0");
  }
  if (faults.processEndMissed && run.status == EXIT_STATUS_OK) {
    return run.Refuse("no process end struck: status 2 in place of the updater's 0");
  }
  return run.status;
}

// The run itself, in its steps; report gets what the run did once the updater ran.
int RunOnDevice(const Options& options, const PayloadStore& store, const ProgramFile* program,
                std::ostream& err, const volatile std::sig_atomic_t* endSwitch, RunReport& report) {
  DeviceRun run(options, store, program, err, endSwitch, report);
  if (const std::optional<int> refused = PrepareRun(run)) return *refused;
  if (const std::optional<int> refused = RunProgram(run)) return *refused;
  JudgeRun(run);
  if (const std::optional<int> unsaved = SaveRun(run)) return *unsaved;
  return SayRun(run);
}

}  // namespace

int RunCommand(const Options& options, const PayloadStore& store, std::ostream& err,
               const volatile std::sig_atomic_t* endSwitch) {
  std::vector<RunOutput> outputs;
  if (!options.reportFile.empty()) outputs.push_back({"the report file", options.reportFile});
  if (!options.traceFile.empty()) outputs.push_back({"the trace file", options.traceFile});
  const fs::path dir = options.dir.empty() ? fs::path(DEFAULT_DEVICE_DIR) : fs::path(options.dir);
  if (const Expected<void> usable = CheckRunOutputs(dir, outputs); !usable) {
    Tell(err, usable.error());
    return STATUS_RUNNER_ERROR;
  }
  // Its new file made before the run, and an older report removed: a run that ends early, even
  // killed, must not leave an older record.
  std::optional<HostFileWriter> file;
  if (!options.reportFile.empty()) {
    Expected<HostFileWriter> begun = HostFileWriter::Begin(options.reportFile);
    if (!begun) {
      Tell(err, "cannot write the report file " + options.reportFile + ": " + begun.error());
      return STATUS_RUNNER_ERROR;
    }
    file.emplace(std::move(*begun));
    (void)::unlink(options.reportFile.c_str());  // none there is as good
  }
  RunReport report;
  report.outcome = "not-run";
  report.device = dir.string();
  report.started = HistoryTimeNow();
  // The program is checked before the device is touched, and its payload is the run's.
  std::unique_ptr<ProgramFile> program;
  int status = STATUS_RUNNER_ERROR;
  if (!options.program.empty() && !emulator::CpuAvailable()) {
    report.message = emulator::CpuUnavailableText();
    Tell(err, *report.message);
  } else if (!options.program.empty()) {
    Expected<std::unique_ptr<ProgramFile>> opened =
        ProgramFile::Open(options.program, options.testBuild);
    if (!opened) {
      report.message = opened.error();
      Tell(err, *report.message);
    } else {
      program = std::move(*opened);
    }
  }
  // Alignment is checked only where an ARM program runs, and there unless told not to.
  report.checks = {!options.program.empty() && !options.noCheckAlignment, options.testBuild,
                   options.assumeRecovered};
  if (file) {
    if (options.program.empty()) {
      report.program = RunnerProgram(store);
    } else {
      report.program.path = options.program;
      if (program) {
        report.program.crc32 = program->crc32();
        report.program.payloadVersion = PayloadValue(program->payload(), DESCRIPTION_VERSION_KEY);
      }
    }
  }
  if (options.program.empty() || program) {
    status = RunOnDevice(options, program ? program->payload() : store, program.get(), err,
                         endSwitch, report);
  }
  report.ended = HistoryTimeNow();
  if (!file) return status;
  if (report.outcome == "not-run" && !report.reason) report.reason = "runner-error";
  report.status = status;
  file->Write(ReportJson(report));
  if (const Expected<void> written = file->Commit(); !written) {
    Tell(err, "cannot write the report file " + options.reportFile +
                  " after the run: " + written.error() +
                  (status == 0 ? "; status 2 in place of the updater's 0"
                               : "; the run's status " + std::to_string(status) + " stands"));
    return status == 0 ? STATUS_RUNNER_ERROR : status;
  }
  return status;
}

int RestartCommand(const Options& options, const PayloadStore& store, std::ostream& err) {
  const std::unique_ptr<QuietDevice> device = QuietDevice::Open(options.dir, false, err);
  if (!device) return STATUS_RUNNER_ERROR;
  sim::SimPlatform* const platform = &device->platform();
  // Counted as a restart, the device is brought up again when it is saved.
  ++platform->state().restarts;
  const ChipsVerdict verdict = JudgeChips(*platform, store, false);
  const std::optional<std::string> booted = StartDevice(*platform, verdict);
  if (const Expected<void> saved = platform->Save(); !saved) {
    Tell(err, "the device could not be saved: " + saved.error());
    return STATUS_RUNNER_ERROR;
  }
  Tell(err, "restarted the device in " + options.dir + " (restart " +
                std::to_string(platform->state().restarts) +
                "): the flash claim marker clear, the boot devices loaded");
  if (const std::optional<sim::ImageDamage>& damage = platform->state().damagedImage; damage) {
    Tell(err, "the device does not start: " + DamageText(*damage));
    return STATUS_DOES_NOT_START;
  }
  Tell(err, booted.value_or(std::string("the chips do not hold ") +
                            (verdict.recorded ? "the installed image or " : "") +
                            "this payload's image, verified: the registry keeps its model and "
                            "version"));
  return 0;
}

}  // namespace fw::tools

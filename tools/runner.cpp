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

// The run itself; report gets what the run did once the updater ran.
int RunOnDevice(const Options& options, const PayloadStore& store, const ProgramFile* program,
                std::ostream& err, const volatile std::sig_atomic_t* endSwitch, RunReport& report) {
  // A status 2 of the runner's own: its line said once, and its words kept for the report.
  const auto refuse = [&](std::string line) {
    Tell(err, line);
    report.message = std::move(line);
    return STATUS_RUNNER_ERROR;
  };
  const bool defaultDevice = options.dir.empty();
  const fs::path dir = defaultDevice ? fs::path(DEFAULT_DEVICE_DIR) : fs::path(options.dir);
  if (defaultDevice) {
    std::error_code ec;
    if (!fs::exists(dir, ec) && !ec) {
      // Another run may make it at the same time: then its lock below says so.
      if (const Expected<void> made = MakeDevice(dir, false, endSwitch); made) {
        Tell(err, "made a new device in ./" + dir.string());
      } else if (!fs::exists(dir / "state", ec)) {
        return refuse(made.error());
      }
    }
  }

  // Held to the end: two runs on one device would both program its chips.
  const Expected<sim::FolderLock> lock =
      sim::FolderLock::Take(dir, sim::FolderLock::Mode::Exclusive);
  if (!lock) return refuse(lock.error());

  // Opened once the run is sure to go ahead, so a refusal keeps the old one; until then the
  // stream has nowhere to write.
  std::optional<HostFileWriter> traceFile;
  std::ostream trace(nullptr);
  sim::StdioConsole stdio(endSwitch);
  RecordingConsole console(stdio);
  const sim::CharacterInput characterInput;  // each answer as it is typed, at a terminal
  sim::SimOptions simOptions;
  simOptions.console = &console;
  simOptions.trace = options.traceFile.empty() ? nullptr : &trace;
  simOptions.realPauses = !options.noWait;
  simOptions.pace = options.pace;
  simOptions.faults = options.faults;
  simOptions.endSwitch = endSwitch;
  simOptions.waitNotices = &err;
  std::vector<sim::SimCall> fileCalls;  // to say what the device could not write, as it will not
  simOptions.fileCalls = &fileCalls;
  Expected<std::unique_ptr<sim::SimPlatform>> opened =
      sim::SimPlatform::Open(dir, std::move(simOptions));
  if (!opened) return refuse(opened.error());
  const std::unique_ptr<sim::SimPlatform> platform = std::move(*opened);

  const std::optional<std::string> versionBefore = RegistryVersionOf(*platform);
  const bool claimedBefore = platform->state().claimMarker != 0;
  // A program given to run --program may change anything: what it left is compared with this.
  const std::optional<FilesSnapshot> filesBefore =
      program != nullptr ? std::optional<FilesSnapshot>(SnapshotFiles(dir / "files"))
                         : std::nullopt;
  const std::string registryBefore = program != nullptr ? platform->registry().Save() : "";
  // An attempt the runner refused is in the history too; the device's own parts stay as they were.
  const auto notRun = [&](std::string line, std::string reason) {
    const bool damaged = platform->state().damagedImage.has_value();
    const std::optional<std::string> chips =
        ChipsVersion(JudgeChips(*platform, store, false), damaged, versionBefore);
    RecordRun(*platform,
              {HistoryTimeNow(), RunOutcome::NotRun, reason, versionBefore, chips, versionBefore},
              err);
    report.reason = std::move(reason);
    return refuse(std::move(line));
  };

  // The updater runs on a device that is up: one still running on damaged chips is the usual
  // way back; one that did not start is not up until the operator says it was restored.
  if (std::optional<sim::ImageDamage>& damage = platform->state().damagedImage; damage) {
    if (!damage->running && !options.assumeRecovered) {
      return notRun("the updater could not run on the device in " + dir.string() +
                        ", which does not start: " + DamageText(*damage) +
                        "; once the image is restored by other means (the boot loader, a "
                        "programmer), run again with --assume-recovered",
                    "does-not-start");
    }
    if (options.assumeRecovered) damage.reset();
  }

  if (const Expected<void> reachable = CheckFaultReach(options.faults, ReachOf(*platform, store));
      !reachable) {
    return notRun(reachable.error(), "fault-cannot-strike");
  }
  if (!options.traceFile.empty()) {
    Expected<HostFileWriter> begun = HostFileWriter::Begin(options.traceFile);
    if (!begun) {
      return refuse("cannot write the trace file " + options.traceFile + ": " + begun.error());
    }
    traceFile.emplace(std::move(*begun));
    trace.rdbuf(traceFile->stream().rdbuf());
  }

  if (const std::string_view word = SilentSwitchLookalike(options.argumentText); !word.empty()) {
    Tell(err, "the updater's first argument '" + std::string(word) +
                  "' is not its silent switch, which is exactly -s: the device program ignores it "
                  "and runs interactively");
  }
  report.sysObjectId.before = SysObjectIdOf(*platform);
  report.modelName.before = ModelNameOf(*platform);
  report.registryVersion.before = versionBefore;
  // The updater built in, or the ARM program given, on the same device.
  ExitStatus status = EXIT_STATUS_OK;
  std::optional<emulator::ArmFault> programFault;
  if (program == nullptr) {
    status = RunUpdate(*platform, Utf8ToUtf16(options.argumentText), store);
  } else {
    emulator::ArmRunOptions armOptions;
    armOptions.checkAlignment = !options.noCheckAlignment;
    // For bench/arm_run.sh alone: the memory hook's own cost, without the check.
    const char* bench = std::getenv("FWUPDATE_SIM_BENCH_ACCESS_HOOK");
    armOptions.emptyAccessHook =
        options.noCheckAlignment && bench != nullptr && std::string_view(bench) == "empty";
    report.alignmentChecked = armOptions.checkAlignment;
    // A cut, an end fault or a signal ends the emulated process at once, as on the device.
    armOptions.stopRequested = [&platform] { return platform->ProcessGone(); };
    const Expected<emulator::ArmRun> arm =
        program->program().Run(*platform, Utf8ToUtf16(options.argumentText), armOptions);
    if (!arm) {
      // Refused before its first instruction: nothing of the device changed.
      return refuse("the ARM program could not be started: " + arm.error());
    }
    report.cpuInstructions = arm->instructions;
    report.exitCode = arm->exitCode;
    programFault = arm->fault;
    // Only the updater's own statuses pass as the run's; any other code is a failed run that the
    // runner names (an exit code of 256 must not end the runner with 0).
    status = arm->exitCode && *arm->exitCode <= EXIT_STATUS_FAILED
                 ? static_cast<ExitStatus>(*arm->exitCode)
                 : EXIT_STATUS_FAILED;
  }

  const bool powerLost = platform->poweredOff();
  const sim::ProcessStop stop = platform->processStop();
  // One pass over the chips says what they hold, for every check below.
  ChipsReading chips = ReadDeviceChips(*platform, store, !options.reportFile.empty());
  const bool chipsVerified = chips.check.verified;
  std::optional<sim::ImageDamage>& damage = platform->state().damagedImage;
  damage = DamageAfterRun(*platform, chips.check, damage);
  // Saved with the rest of the state, so the record and the chips it describes go together.
  const sim::InstalledImage payloadImage = ImageOf(store);
  if (chipsVerified && platform->chipsChanged()) {
    platform->state().installedImage =
        ImageOf(payloadImage, program ? std::optional(program->identity()) : std::nullopt);
  }
  const ChipsVerdict verdict = JudgeChips(*platform, store, std::move(chips), payloadImage);
  const bool restarted = powerLost || platform->restartRequested() || platform->rebootRequested();
  const std::optional<std::string> booted =
      restarted ? StartDevice(*platform, verdict) : std::nullopt;
  // One outcome for the report and the history, from the run's facts.
  RunFacts facts;
  facts.status = status;
  facts.flashChanged = platform->deviceTime().blockErases != 0;
  facts.chipsVerified = chipsVerified;
  facts.powerLost = powerLost;
  facts.processEnded = stop == sim::ProcessStop::EndSwitch || stop == sim::ProcessStop::EndFault;
  facts.programFault = programFault.has_value();
  facts.waitsForever = stop == sim::ProcessStop::WaitsForever;
  const RunOutcome outcome = DeriveOutcome(facts);
  report.outcome = std::string(OutcomeName(outcome));
  if (outcome == RunOutcome::ProgramFault) {
    report.reason = programFault->reason;
    report.faultPc = programFault->pc;
    report.faultFunction = programFault->function;
  }
  const bool failed = outcome == RunOutcome::Refused || outcome == RunOutcome::Unverified;
  const std::optional<UpdaterReason> reason =
      failed ? ReasonInTranscript(console.transcript()) : std::nullopt;
  if (failed) report.reason = reason ? std::string(reason->reason) : "unknown";
  report.sysObjectId.after = SysObjectIdOf(*platform);
  report.modelName.after = ModelNameOf(*platform);
  report.registryVersion.after = RegistryVersionOf(*platform);
  report.payloadModelName = PayloadValue(store, DESCRIPTION_MODEL_KEY);
  report.payloadVersion = PayloadValue(store, DESCRIPTION_VERSION_KEY);
  report.chipsVersion = ChipsVersion(verdict, damage.has_value(), versionBefore);
  report.damage = damage;
  report.imageVerified = chipsVerified;
  report.imageCrc32 = verdict.reading.survey.crc32.value_or(0);
  report.deviceMicros = platform->deviceTime().micros;
  report.deviceTime = AboutDuration(platform->deviceTime().micros);
  report.inputEnded = stdio.inputEnded();
  report.transcript = console.transcript();
  // Where both go to one screen, the runner's lines start on a line of their own.
  if (const std::string& text = console.transcript();
      !text.empty() && !text.ends_with('\n') && sim::OutputsShareOnePlace()) {
    err << '\n';
  }
  if (const std::string& why = platform->changeRecordError(); !why.empty()) {
    Tell(err,
         "the chips were not changed: the record that the image is being changed, due "
         "before the first change, could not be written: " +
             why);
  }
  RaiseTestSignalAt("save");
  // The history's line is the save's last step, once what it describes is on the disk.
  const Expected<void> saved = platform->Save([&] {
    RecordRun(*platform,
              {HistoryTimeNow(), outcome, report.reason, versionBefore, report.chipsVersion,
               report.registryVersion.after},
              err);
  });
  // The trace is whole whatever the save did: the run made its calls.
  if (traceFile) {
    if (const Expected<void> written = traceFile->Commit(); !written) {
      Tell(err, "cannot write the trace file " + options.traceFile + ": " + written.error());
    }
  }
  if (!saved) {
    if (outcome == RunOutcome::Refused && !platform->chipsChanged()) {
      return refuse("the updater refused the update before anything on the chips changed (" +
                    *report.reason + "), but the device could not be saved: " + saved.error());
    }
    // The chip files hold what the run wrote whatever the save did: say what that is.
    return refuse(
        std::string("the update ended with the chips holding ") +
        (chipsVerified ? "this payload's image, verified" : "no verified image of this payload") +
        ", but the device could not be saved: " + saved.error());
  }
  if (platform->rebootRequested()) {
    Tell(err, "the updater started the reboot program (\\windows\\reboot.exe)");
  }
  if (platform->restartRequested()) {
    Tell(err, "the flash driver restarted the device (hardware reset)");
  }
  if (booted) Tell(err, *booted);
  if (!powerLost && DoesNotStart(platform->state())) {
    Tell(err, "the device does not start: " + DamageText(*damage));
  }
  for (const std::string& line : UnwrittenFileLines(fileCalls, dir / "files")) Tell(err, line);
  // The road ends with 0 before anything is erased only where the operator declines.
  if (status == EXIT_STATUS_OK && !powerLost && stop == sim::ProcessStop::None &&
      platform->deviceTime().blockErases == 0) {
    const std::string changes =
        filesBefore
            ? ChangesText(platform->registry().Save() != registryBefore, platform->chipsChanged(),
                          ChangedFiles(*filesBefore, SnapshotFiles(dir / "files")))
            : std::string();
    if (changes.empty()) {
      Tell(err,
           "the update was declined: nothing on the flash chips or in the settings changed (the "
           "flash drivers installed for it were removed again)");
    } else {
      Tell(err, "the ARM program ended with 0 before any erase, but it changed " + changes);
    }
  }
  if (stdio.inputEnded() && report.outcome == "updated") {
    Tell(err, InputEndedLine(ReadClosingAnswers(console.transcript(), console.reads()))
                  .value_or("input ended before the updater's last question: it took the "
                            "silent defaults from there on"));
  }
  if (stdio.inputEnded() && report.outcome == "declined") {
    Tell(err, "input ended at the confirmation, which declines the update");
  }
  if (failed) {
    report.message = std::string(report.outcome == "refused"
                                     ? "the updater refused before anything on the chips changed ("
                                     : "the update failed (") +
                     *report.reason +
                     "): " + (reason ? std::string(reason->words) : "the updater did not say why");
    Tell(err, *report.message);
  }
  std::string timeLine = DeviceTimeLine(platform->deviceTime());
  if (report.cpuInstructions) {
    timeLine += "; the ARM program ran " + GroupedDigits(*report.cpuInstructions) +
                " instructions on the emulated CPU" +
                (report.alignmentChecked ? "" : ", alignment unchecked (--no-check-alignment)");
  }
  Tell(err, timeLine);
  const FaultOutcome faults = UnstruckFaults(*platform);
  for (std::size_t i = 0; i < faults.struck.size(); ++i) {
    report.faults.push_back({sim::DescribeFault(platform->faults().faults()[i]), faults.struck[i]});
  }
  for (const std::string& line : faults.lines) Tell(err, line);
  if (damage && damage->running) {
    Tell(err, "the device still runs, but it " + WillNotStartText(*damage));
  }
  if (programFault) return refuse(ProgramFaultLine(*programFault));
  if (powerLost && damage) {
    Tell(err,
         std::string("the power failed during the run") +
             (platform->chipsChanged() ? ", while the image was being erased or programmed"
                                       : ", on chips an earlier run left without a whole image") +
             "; the device does not start: " + DamageText(*damage) + " (status 3)");
    return STATUS_POWER_LOST;
  }
  if (powerLost) {
    Tell(err,
         "the power failed during the run; the device will come up as after a restart "
         "(status 3)");
    return STATUS_POWER_LOST;
  }
  if (stop != sim::ProcessStop::None) {
    Tell(err, StopLine(stop, options, dir, endSwitch, FlashDriversLoaded(platform->state()),
                       claimedBefore));
    return STATUS_RUN_STOPPED;
  }
  if (endSwitch != nullptr && *endSwitch != 0) {
    Tell(err, SignalName(*endSwitch) +
                  " came after the update had ended: the device was saved as the update left it");
  }
  if (report.exitCode && *report.exitCode > EXIT_STATUS_FAILED) {
    Tell(err, "the ARM program's process ended with exit code " + std::to_string(*report.exitCode) +
                  ", which is none of the updater's statuses (0, 1): status 2");
    return STATUS_RUNNER_ERROR;
  }
  // The cut asked for did not happen: a status 0 would pass for a rehearsal of it.
  if (faults.powerCutMissed && status == EXIT_STATUS_OK) {
    return refuse("no power cut struck: status 2 in place of the updater's 0");
  }
  if (faults.processEndMissed && status == EXIT_STATUS_OK) {
    return refuse("no process end struck: status 2 in place of the updater's 0");
  }
  return status;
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
  if (file) {
    // Alignment is checked only where an ARM program runs, and there unless told not to.
    report.checks = {!options.program.empty() && !options.noCheckAlignment, options.testBuild,
                     options.assumeRecovered};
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

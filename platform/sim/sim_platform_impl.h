// The simulated device's parts as the dispatcher holds them, and how it records each call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text.h"
#include "platform/sim/chip_flusher.h"
#include "platform/sim/console_input.h"
#include "platform/sim/device_folder_io.h"
#include "platform/sim/device_manager.h"
#include "platform/sim/file_system.h"
#include "platform/sim/handle_table.h"
#include "platform/sim/open_files.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/trace_printer.h"

namespace fw::sim {

inline constexpr char16_t NAND_FOLDER[] = u"\\NANDFlash";

inline BufferArg Arg(const void* buffer, std::uint32_t size) { return {buffer != nullptr, size}; }

struct SimPlatform::Impl {
  Impl(std::filesystem::path folder, SimOptions opts, DeviceFolderParts p)
      : dir(std::move(folder)),
        options(std::move(opts)),
        parts(std::move(p)),
        files(dir / "files"),
        devices(parts.registry, parts.state, files, handles),
        openFiles(files, parts.state, handles, devices),
        input(*options.console),
        clock(parts.state.timing, options.pace, options.endSwitch) {}
  // The chips' thread reads the mappings in parts: it ends before they are unmapped, whatever
  // the order of the members.
  ~Impl() {
    if (flusher) flusher->Stop();
    flusher.reset();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::filesystem::path dir;
  SimOptions options;
  DeviceFolderParts parts;
  SimFileSystem files;
  HandleTable handles;
  DeviceManager devices;
  OpenFiles openFiles;
  OpenRefusal lastOpenRefusal = OpenRefusal::None;
  ConsoleInput input;
  std::unique_ptr<FlashBoard> board;
  DeviceClock clock;
  TracePrinter tracePrinter;             // follows the run's handles, so one per device opened
  std::unique_ptr<ChipFlusher> flusher;  // null when the folder was opened read-only

  std::uint32_t restartsAtOpen = 0;
  bool poweredOff = false;
  // As the device program's console streams: once the input has ended it is not read again, and
  // a character past U+FFFF is one read, its second half kept for the next call.
  bool consoleEnded = false;
  std::int32_t consoleLow = 0;
  bool rebootRequested = false;
  bool restartApplied = false;  // Save has brought the device up again
  ProcessStop stop = ProcessStop::None;
  std::vector<std::uint32_t> pauses;
  std::uint64_t tracedCalls = 0;
  std::uint64_t tracedBytes = 0;
  bool traceStopped = false;
  std::vector<std::u16string> dismounted;
  std::uint32_t fileChanges = 0;  // writes, removals and moves of files, for the power-file fault

  // Why the record that the image is being changed could not be written; empty: it was, or
  // nothing needed it.
  std::string changeRecordError;

  bool claimNoticeGiven = false;
  std::uint32_t claimPolls = 0;

  // Counts a file change (a write, a removal, a move) about to be made; false when the
  // power-file fault cuts the power at it (*faulted set), and then nothing of it is done.
  bool PowerHoldsForFileChange(bool* faulted);

  bool PowerGone() const { return poweredOff || (board && board->poweredOff()); }
  // Latched at the first call that finds the process ended, so that what the runner does after
  // the run (its save) does not read a later signal as the process's end.
  ProcessStop Stopped() {
    if (stop == ProcessStop::None) {
      if (board && board->processEnded()) {
        stop = ProcessStop::EndFault;
      } else if (options.endSwitch != nullptr && *options.endSwitch != 0) {
        stop = ProcessStop::EndSwitch;
      }
    }
    return stop;
  }
  // No call reaches the device: its power is gone, or the process that makes them is.
  bool Off() { return PowerGone() || Stopped() != ProcessStop::None; }

  // Calls are described only when someone reads them: a run makes a hundred thousand.
  bool Recording() const { return options.trace != nullptr || options.calls != nullptr; }
  bool RecordingFileCalls() const { return Recording() || options.fileCalls != nullptr; }
  // Records an open or a create: the key it started from, the path, and the key handed out.
  void NoteKeyOpen(SimOp op, bool off, RegKey from, std::u16string_view path, RegStatus status,
                   const RegKey* key);
  static SimCall Call(SimOp op, bool off) {
    SimCall call;
    call.op = op;
    call.poweredOff = off;
    return call;
  }
  void Note(SimCall&& call) {
    // A process that is gone or waits for ever makes no calls to trace.
    if (call.poweredOff && stop != ProcessStop::None) return;
    if (options.fileCalls != nullptr && IsFileCall(call.op) &&
        options.fileCalls->size() < MAX_FILE_CALLS) {
      options.fileCalls->push_back(call);
    }
    if (options.trace != nullptr && !traceStopped) TraceLine(call);
    if (options.calls != nullptr) options.calls->push_back(std::move(call));
  }
  // A program that calls in a loop, or names long paths, must not fill the host's disk with its
  // trace: it stops at a count of lines or of bytes, with a line that says so.
  void TraceLine(const SimCall& call) {
    std::string line;
    if (tracedCalls == options.maxTracedCalls) {
      line = "(the trace stops here: the run made more than " +
             std::to_string(options.maxTracedCalls) + " calls)";
      traceStopped = true;
    } else if (line = tracePrinter.Line(call);
               tracedBytes + line.size() + 1 > options.maxTraceBytes) {
      line = "(the trace stops here: the next line would take it past " +
             std::to_string(options.maxTraceBytes) + " bytes)";
      traceStopped = true;
    }
    *options.trace << line << '\n';
    tracedBytes += line.size() + 1;
    ++tracedCalls;
  }
  static bool IsFileCall(SimOp op) {
    return op == SimOp::OpenFileOrDevice || op == SimOp::WriteToFile || op == SimOp::RemoveFile ||
           op == SimOp::RenameFile;
  }
  // The common shape: one object or name in, a result out.
  void Note(SimOp op, bool off, std::int64_t object, std::u16string_view path,
            std::int64_t result) {
    if (!Recording()) return;
    SimCall call = Call(op, off);
    call.object = object;
    call.path = path;
    call.result = result;
    Note(std::move(call));
  }

  // A removal or a move of a file: a file change for the power-file cut, done by change when the
  // power holds, recorded with its path (and the new one).
  template <typename Change>
  std::int32_t PathChange(SimOp op, std::u16string_view path, std::u16string_view newPath,
                          Change change) {
    const bool off = Off();
    bool faulted = false;
    const std::int32_t result =
        !off && PowerHoldsForFileChange(&faulted) && change(openFiles) ? 1 : 0;
    if (RecordingFileCalls()) {
      SimCall call = Call(op, off);
      call.path = path;
      call.newPath = newPath;
      call.result = result;
      call.faulted = faulted;
      Note(std::move(call));
    }
    return result;
  }

  bool StoreDismounted(std::u16string_view name) const {
    for (const std::u16string& store : dismounted) {
      if (EqualsIgnoreCase(store, name)) return true;
    }
    return false;
  }

  // The board's wait for a claim marker left set: real only for the runner, which says why.
  bool ClaimWait();
};

}  // namespace fw::sim

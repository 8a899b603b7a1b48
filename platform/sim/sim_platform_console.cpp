// The simulated device's dispatcher for the console, programs and time.
#include <chrono>
#include <thread>

#include "platform/host/text.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_platform_impl.h"

namespace fw::sim {
namespace {

constexpr char16_t REBOOT_PROGRAM[] = u"\\windows\\reboot.exe";
// reboot.exe reads as still running for this many exit-code queries.
constexpr std::uint32_t REBOOT_RUNNING_POLLS = 3;

}  // namespace

// --- Console ---

void SimPlatform::ConsolePrint(TextView text) {
  Impl& s = *impl_;
  const bool off = s.Off();
  if (!off) s.options.console->Write(Utf16ToUtf8(text));
  s.Note(SimOp::ConsolePrint, off, 0, text, 0);
}

void SimPlatform::ConsolePrint(ByteTextView text) {
  Impl& s = *impl_;
  const bool off = s.Off();
  if (!off) s.options.console->Write(Latin1ToUtf8(text));
  if (s.Recording()) {
    // Latin-1 is the first 256 code points: widened byte for byte.
    s.Note(SimOp::ConsolePrint8, off, 0, std::u16string(text.begin(), text.end()), 0);
  }
}

std::int32_t SimPlatform::ConsoleReadChar() {
  Impl& s = *impl_;
  if (s.consoleLow != 0) {
    const std::int32_t low = s.consoleLow;
    s.consoleLow = 0;
    return low;
  }
  if (s.consoleEnded) return CONSOLE_END_OF_INPUT;
  const bool off = s.Off();
  const std::int32_t c = off ? CONSOLE_END_OF_INPUT : s.input.ReadChar();
  if (c == CONSOLE_END_OF_INPUT) {
    s.consoleEnded = true;
    // A signal that cut the read short ended the process in it.
    static_cast<void>(s.Stopped());
  } else if (c >= 0xD800 && c < 0xDC00) {
    // The decoder holds the second half already: no byte more is read.
    s.consoleLow = s.input.ReadChar();
  }
  s.Note(SimOp::ConsoleReadChar, off, 0, {}, c);
  return c;
}

// --- Processes and time ---

std::int32_t SimPlatform::StartProgram(TextView path, TextView commandLine,
                                       std::uint32_t creationFlags, Handle* process) {
  Impl& s = *impl_;
  const bool off = s.Off();
  Handle handle = 0;
  if (!off && process != nullptr) {
    const auto entry = s.files.Look(path);
    if (entry && entry->exists && !entry->folder && !s.handles.Full(ObjectKind::Process)) {
      SimObject object;
      object.kind = ObjectKind::Process;
      if (SimFileSystem::SamePath(path, REBOOT_PROGRAM)) {
        ++s.parts.state.rebootRequests;
        s.rebootRequested = true;
        object.runningPolls = REBOOT_RUNNING_POLLS;
      }
      handle = s.handles.Add(std::move(object));
      *process = handle;
    }
  }
  const std::int32_t result = handle != 0 ? 1 : 0;
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::StartProgram, off);
    call.path = path;
    call.commandLine = commandLine;
    call.code = creationFlags;
    call.result = result;
    if (handle != 0) call.handleOut = handle;
    s.Note(std::move(call));
  }
  return result;
}

std::int32_t SimPlatform::QueryExitCode(Handle process, std::uint32_t* exitCode) {
  Impl& s = *impl_;
  const bool off = s.Off();
  std::int32_t result = 0;
  std::uint32_t code = 0;
  SimObject* object = off ? nullptr : s.handles.Find(process, ObjectKind::Process);
  if (object != nullptr && exitCode != nullptr) {
    if (object->runningPolls > 0) {
      --object->runningPolls;
      code = EXIT_CODE_STILL_ACTIVE;
    }
    *exitCode = code;
    result = 1;
  }
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::QueryExitCode, off);
    call.object = process;
    call.result = result;
    if (result != 0) call.exitCode = code;
    s.Note(std::move(call));
  }
  return result;
}

void SimPlatform::Pause(std::uint32_t milliseconds) {
  Impl& s = *impl_;
  const bool off = s.Off();
  if (!off) {
    if (s.pauses.size() < MAX_KEPT_PAUSES) s.pauses.push_back(milliseconds);
    const bool paced = s.clock.Pause(milliseconds, s.options.realPauses);
    if (s.options.realPauses && !paced) {
      SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
                 s.options.endSwitch);
    }
  }
  if (s.Recording()) {
    SimCall call = Impl::Call(SimOp::Pause, off);
    call.code = milliseconds;
    s.Note(std::move(call));
  }
}

}  // namespace fw::sim

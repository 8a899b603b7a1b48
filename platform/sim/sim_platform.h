// The simulated device: the Platform interface over a device folder.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/expected.h"
#include "platform/platform.h"
#include "platform/sim/call_record.h"
#include "platform/sim/console.h"
#include "platform/sim/device_clock.h"
#include "platform/sim/device_state.h"
#include "platform/sim/faults.h"
#include "platform/sim/nor_flash.h"
#include "platform/sim/open_files.h"
#include "platform/sim/registry.h"

namespace fw::sim {

inline constexpr std::size_t MAX_FILE_CALLS = 65536;
inline constexpr std::uint64_t MAX_TRACED_CALLS = 4000000;
inline constexpr std::uint64_t MAX_TRACE_BYTES = std::uint64_t{256} << 20;

struct SimOptions {
  SimConsole* console = nullptr;  // required
  // One line per platform call when set, for the first maxTracedCalls or maxTraceBytes (a whole
  // update makes some 100,000 lines, 5 MB), then one line that says the trace stops.
  std::ostream* trace = nullptr;
  std::uint64_t maxTracedCalls = MAX_TRACED_CALLS;
  std::uint64_t maxTraceBytes = MAX_TRACE_BYTES;
  std::vector<SimCall>* calls = nullptr;  // every platform call appended when set
  // The file calls alone (OpenFileOrDevice, WriteToFile, RemoveFile, RenameFile) appended when
  // set: a handful in a run, where all calls are a hundred thousand. The first MAX_FILE_CALLS
  // only: a program that writes in a loop must not grow the host's memory with it.
  std::vector<SimCall>* fileCalls = nullptr;
  bool realPauses = false;  // Pause sleeps for real (the runner without --no-wait)
  // Plays the run at the device's speed (by the timing model in the state) times pace: each
  // flash request and pause takes its device time divided by pace. nullopt: as fast as it goes.
  std::optional<double> pace;
  std::vector<Fault> faults;
  // The end switch: the updater's process ends at the first call that finds it nonzero (the
  // runner sets it on an interrupt or termination signal), as when its console is closed or it
  // is killed. The power stays on. Null: only the end fault ends it.
  const volatile std::sig_atomic_t* endSwitch = nullptr;
  // Opens every part of the folder read-only (show): nothing the device does reaches the folder,
  // and Save refuses.
  bool readOnly = false;
  // Where the runner says what a waiting claim waits for; null: a set marker is not waited for.
  // Given without real pauses, a set marker is a wait the device never leaves: the run stops
  // in it (ProcessStop::WaitsForever).
  std::ostream* waitNotices = nullptr;
};

// Why the updater's process made no more calls before its own end, if it did not.
enum class ProcessStop {
  None,
  EndSwitch,     // the end switch ended the process
  EndFault,      // the end fault ended it
  WaitsForever,  // it waits in a claim that nothing clears before a restart
};

class SimPlatform final : public Platform {
 public:
  // Opens a device folder; one line a user can act on when it is not a usable device: a missing
  // or malformed part, chips of the wrong size.
  static Expected<std::unique_ptr<SimPlatform>> Open(const std::filesystem::path& dir,
                                                     SimOptions options);
  ~SimPlatform() override;

  // Writes the device back by the folder's commit protocol (CommitDeviceFolder): the chips,
  // the files the run changed, registry.reg, state, each on the disk before the next; then
  // andThen, when given. After a power loss the device is saved as it came up again (no driver
  // loaded, the claim marker clear); after a process stop as that process left it, drivers
  // loaded and nothing restarted. What is wrong when a part cannot be written (naming it), or
  // the device was opened read-only.
  Expected<void> Save(const std::function<void()>& andThen = {});

  // --- Platform ---
  RegStatus OpenRegistryKey(RegKey root, TextView path, RegKey* key) override;
  RegStatus CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) override;
  RegStatus QueryRegistryValue(RegKey key, TextView name, std::uint32_t* type, void* data,
                               std::uint32_t* byteCount) override;
  RegStatus SetRegistryValue(RegKey key, TextView name, std::uint32_t type, const void* data,
                             std::uint32_t byteCount) override;
  RegStatus EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* nameChars, std::uint32_t* type, void* data,
                                   std::uint32_t* byteCount) override;
  RegStatus DeleteRegistryKey(RegKey parent, TextView subkey) override;
  RegStatus FlushRegistryKey(RegKey key) override;
  RegStatus CloseRegistryKey(RegKey key) override;
  Handle BeginDeviceSearch(std::uint32_t kind, TextView pattern, DeviceInfoRecord* record) override;
  std::int32_t NextDeviceInSearch(Handle search, DeviceInfoRecord* record) override;
  std::int32_t EndDeviceSearch(Handle search) override;
  std::int32_t UnloadDeviceDriver(std::uint32_t device) override;
  std::uint32_t LoadDeviceDriver(TextView keyPath, std::uint32_t parameter) override;
  Handle OpenStorageStore(TextView name) override;
  std::int32_t DismountStorageStore(Handle store) override;
  Handle OpenFileOrDevice(TextView name, std::uint32_t access, std::uint32_t share,
                          std::uint32_t creation, std::uint32_t attributes) override;
  std::int32_t WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                           std::uint32_t* written) override;
  std::int32_t FlushFile(Handle file) override;
  std::int32_t RemoveFile(TextView path) override;
  std::int32_t RenameFile(TextView existingPath, TextView newPath) override;
  std::int32_t CloseObject(Handle object) override;
  std::int32_t ControlDevice(Handle device, std::uint32_t code, const void* in,
                             std::uint32_t inSize, void* out, std::uint32_t outSize,
                             std::uint32_t* returned) override;
  // As ControlDevice, with the bytes each buffer holds: a request is refused, without a byte
  // touched, when a buffer is shorter than the request's rule needs (the emulator's calls hand
  // the guest's buffers over this way, checked for ControlBytes).
  std::int32_t ControlDevice(Handle device, std::uint32_t code, std::span<const std::uint8_t> in,
                             std::uint32_t inSize, std::span<std::uint8_t> out,
                             std::uint32_t outSize, std::uint32_t* returned);
  // How many bytes of each buffer ControlDevice on device would touch with these size arguments:
  // what the flash driver's rule for code asks; none for a device that serves no requests.
  RequestBytes ControlBytes(Handle device, std::uint32_t code, std::uint32_t inSize,
                            std::uint32_t outSize);
  void ConsolePrint(TextView text) override;
  void ConsolePrint(ByteTextView text) override;
  std::int32_t ConsoleReadChar() override;
  std::int32_t StartProgram(TextView path, TextView commandLine, std::uint32_t creationFlags,
                            Handle* process) override;
  std::int32_t QueryExitCode(Handle process, std::uint32_t* exitCode) override;
  void Pause(std::uint32_t milliseconds) override;

  // --- What tests and the runner look at ---
  SimRegistry& registry();
  DeviceState& state();
  std::span<std::uint8_t> chip(std::uint32_t number);  // 1 or 2
  // Why the last OpenFileOrDevice refused a file name; None after any other outcome.
  OpenRefusal lastOpenRefusal() const;
  const std::filesystem::path& folder() const;
  bool poweredOff() const;
  ProcessStop processStop() const;  // as the last call found it
  // Whether the updater's process can make no call that reaches the device: the power is gone
  // or the process ended (the end switch latched as a call would latch it). For a caller that
  // runs the process itself and ends it there.
  bool ProcessGone();
  std::uint32_t OpenHandleCount() const;  // files, devices, stores, processes, searches
  // Every Pause, in order, up to the first MAX_KEPT_PAUSES: a program that pauses in a loop
  // must not grow the host's memory with it (the device time counts them all).
  static constexpr std::size_t MAX_KEPT_PAUSES = 4096;
  const std::vector<std::uint32_t>& pauses() const;
  bool rebootRequested() const;   // reboot.exe ran in this run
  bool restartRequested() const;  // the flash driver armed a restart this run
  bool storeDismounted(std::u16string_view name) const;
  // The time the real device would have taken for this run's requests and pauses so far.
  const DeviceTime& deviceTime() const;
  // What this run's faults met: the faults with their hits, the power fault that cut the power
  // (nullopt: none did), and the flash requests and file changes that the power forms count.
  const FaultSet& faults() const;
  std::optional<FaultKind> powerCutBy() const;
  std::uint64_t flashRequests() const;
  std::uint32_t fileChanges() const;
  bool chipsChanged() const;  // an erase or a write of this run changed a chip
  // Why the record that the image is being changed, due before the first change to the chips,
  // could not be written (and the change was refused); empty when it was, or none was due.
  const std::string& changeRecordError() const;

 private:
  struct Impl;
  explicit SimPlatform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::sim

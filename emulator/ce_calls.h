// The Windows CE calls the program imports from COREDLL.dll, answered over the simulated device's
// Platform exactly as the device backend makes them: each argument read from guest memory, the
// call passed on, what it hands back written into the program's buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/import_table.h"
#include "platform/platform.h"
#include "platform/sim/sim_platform.h"

namespace fw::emulator {

// One resource of the loaded image, at guest addresses: the data entry (what FindResourceW
// answers) and the bytes (what LoadResource answers).
struct GuestResource {
  bool typeNamed = false;
  std::uint32_t typeId = 0;  // a numeric type
  std::u16string typeName;   // a named type as filed ("FIRMWARE")
  std::uint32_t id = 0;
  std::uint32_t entryAddress = 0;
  std::uint32_t dataAddress = 0;
  std::uint32_t size = 0;
};

// What the CE calls need of the program: its module handle (the image base) and resources.
struct GuestModule {
  std::uint32_t base = 0;
  std::vector<GuestResource> resources;
};

// CE 6's pseudo-handle of the calling process (GetCurrentProcess), which TerminateProcess takes.
constexpr std::uint32_t CURRENT_PROCESS_HANDLE = 0x42;

class CeCalls {
 public:
  CeCalls(sim::SimPlatform& platform, GuestModule module)
      : platform_(platform), module_(std::move(module)) {}
  CeCalls(const CeCalls&) = delete;
  CeCalls& operator=(const CeCalls&) = delete;

  // Registers the device calls under "COREDLL.dll", and the storage manager's two calls under
  // storeLibrary when it is not empty (the project's ARM test build takes them from a test-only
  // library; the shipped program links them statically and never imports them).
  void AddTo(ImportTable& table, const std::string& storeLibrary = {});
  // Where a failing call sets the thread's last error (the C runtime keeps it); until given, a
  // failure sets none.
  void SetLastErrorWith(std::function<void(std::uint32_t)> setLastError) {
    setLastError_ = std::move(setLastError);
  }

 private:
  // What the C runtime linked into the program imports beside the device calls: semaphores and
  // a wait that a single-threaded program can use, MessageBoxW on the console, and the queries
  // and protection of the guest's regions (ce_calls_kernel.cpp).
  void AddKernelCalls(ImportTable& table);
  CallOutcome FindResourceW(GuestCall& call);
  const GuestResource* ResourceAt(std::uint32_t entry) const;
  // A handle the platform gave (kind names it: "file") as r0; Unsupported when it does not fit
  // the guest's 32 bits.
  static CallOutcome HandleAnswer(std::int64_t handle, std::string_view kind);

  sim::SimPlatform& platform_;
  std::function<void(std::uint32_t)> setLastError_;
  GuestModule module_;
  // Thread handles CreateProcessW gave: the platform starts processes, not threads, so these
  // are the runner's own and CloseHandle on one goes no further.
  std::set<std::uint32_t> threads_;
  std::uint32_t nextThread_ = 0x7FFF0000u;
  // Semaphores CreateSemaphoreW made, the runner's own as the threads are.
  struct Semaphore {
    std::int32_t count = 0;
    std::int32_t maximum = 0;
  };
  std::map<std::uint32_t, Semaphore> semaphores_;
  std::uint32_t nextSemaphore_ = 0x7FF00000u;
};

}  // namespace fw::emulator

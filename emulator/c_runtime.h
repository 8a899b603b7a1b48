// The C runtime the program imports from COREDLL.dll, answered by the runner itself: the heap, the
// memory and string calls, the two printf forms, the standard streams, the last error, the
// interlocked calls and thread local storage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "emulator/c_runtime_heap.h"
#include "emulator/ce6_exports.h"
#include "emulator/guest_call.h"
#include "emulator/guest_memory.h"
#include "emulator/import_table.h"
#include "platform/host/expected.h"

namespace fw::emulator {

// The library every import of the runtime is filed under.
constexpr std::string_view CRT_LIBRARY = CORE_LIBRARY;

// The standard streams behind stdout, stderr and stdin.
class CRuntimeConsole {
 public:
  virtual ~CRuntimeConsole() = default;
  // Bytes the program wrote, as they stand (the program writes UTF-8); stream 1 is stdout, 2
  // stderr.
  virtual void Write(int stream, std::span<const std::uint8_t> bytes) = 0;
  // The next input byte, or -1 once input ended.
  virtual int ReadByte() = 0;
};

// Where the runtime's own regions go in the guest's address space; both page-aligned.
struct CRuntimeLayout {
  std::uint32_t heapBase = 0;
  std::uint32_t heapSize = 0;   // reserved lazily: a large heap costs the pages the program uses
  std::uint32_t filesBase = 0;  // one page holding the three standard FILE records
};

// The guest's FILE records, one after another from filesBase: stdin, stdout, stderr.
constexpr std::uint32_t FILE_RECORD_SIZE = 32;
// CE's thread local storage: 64 slots a process (TLS_MINIMUM_AVAILABLE).
constexpr std::uint32_t TLS_SLOTS = 64;

class CRuntime {
 public:
  // Maps the heap ("heap", read/write) and the FILE records ("stdio", read/write) into memory;
  // fails when a region is not page-aligned, the heap is empty or a region overlaps a mapped one.
  static Expected<std::unique_ptr<CRuntime>> Create(GuestMemory& memory, CRuntimeConsole& console,
                                                    const CRuntimeLayout& layout);
  CRuntime(const CRuntime&) = delete;
  CRuntime& operator=(const CRuntime&) = delete;

  // Registers every import of the runtime under "COREDLL.dll"; the handlers refer to this object,
  // which must outlive the table's use.
  void AddTo(ImportTable& table);

  // The heap's figures for the runner's report.
  HeapFigures heapFigures() const { return heap_.figures(); }
  // The guest address of the n-th standard FILE record (0 stdin, 1 stdout, 2 stderr).
  std::uint32_t StandardFile(std::uint32_t n) const {
    return layout_.filesBase + n * FILE_RECORD_SIZE;
  }
  // The thread's last error: the program has one thread, and the CE calls that fail set it here
  // too.
  std::uint32_t lastError() const { return lastError_; }
  void SetLastError(std::uint32_t error) { lastError_ = error; }

 private:
  CRuntime(GuestMemory& memory, CRuntimeConsole& console, const CRuntimeLayout& layout);

  // One file a group: c_runtime_heap_calls.cpp, c_runtime_memory.cpp, c_runtime_format.cpp,
  // c_runtime_stdio.cpp, c_runtime_thread.cpp.
  void AddHeap(ImportTable& table);
  void AddMemory(ImportTable& table);
  void AddFormatting(ImportTable& table);
  void AddStdio(ImportTable& table);
  void AddThread(ImportTable& table);

  // A new block filled with UNWRITTEN_BYTE; 0 when none fits.
  std::uint32_t Allocate(std::uint32_t size);
  // Fills [address, address + size) of the heap with byte.
  void Fill(std::uint32_t address, std::uint32_t size, std::uint8_t byte);
  CallOutcome Free(GuestCall& call, std::uint32_t address);
  CallOutcome Realloc(GuestCall& call);
  // Writes bytes to stdout or stderr; false for stdin, which takes no output.
  bool Emit(std::uint32_t stream, std::span<const std::uint8_t> bytes);
  // Which standard stream a FILE pointer names (0-2); nullopt for any other pointer.
  std::optional<std::uint32_t> StreamOf(std::uint32_t file) const;
  CallOutcome TlsCall(GuestCall& call);

  GuestMemory& memory_;
  CRuntimeConsole& console_;
  CRuntimeLayout layout_;
  GuestHeap heap_;
  std::uint32_t lastError_ = 0;
  std::array<std::uint32_t, TLS_SLOTS> tlsValues_{};
  std::array<bool, TLS_SLOTS> tlsInUse_{};
};

}  // namespace fw::emulator

// The C runtime's regions in the guest and the registration of its imports.
#include "emulator/c_runtime.h"

namespace fw::emulator {

CRuntime::CRuntime(GuestMemory& memory, CRuntimeConsole& console, const CRuntimeLayout& layout)
    : memory_(memory),
      console_(console),
      layout_(layout),
      heap_(layout.heapBase, layout.heapSize) {}

Expected<std::unique_ptr<CRuntime>> CRuntime::Create(GuestMemory& memory, CRuntimeConsole& console,
                                                     const CRuntimeLayout& layout) {
  const std::uint64_t heapEnd = std::uint64_t{layout.heapBase} + layout.heapSize;
  // The heap's bookkeeping counts addresses in 32 bits, so its end must be one.
  if (layout.heapSize < HEAP_GRANULE || heapEnd >= 0x100000000ull) {
    return Unexpected("the C runtime's heap of " + std::to_string(layout.heapSize) + " bytes at " +
                      GuestHex(layout.heapBase) +
                      " is empty or reaches the top of the address space");
  }
  if (!memory.Map("heap", layout.heapBase, layout.heapSize, ACCESS_READ | ACCESS_WRITE)) {
    return Unexpected("the C runtime's heap at " + GuestHex(layout.heapBase) +
                      " is not page-aligned or overlaps a mapped region");
  }
  if (!memory.Map("stdio", layout.filesBase, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE)) {
    return Unexpected("the C runtime's FILE records at " + GuestHex(layout.filesBase) +
                      " are not page-aligned or overlap a mapped region");
  }
  return std::unique_ptr<CRuntime>(new CRuntime(memory, console, layout));
}

void CRuntime::AddTo(ImportTable& table) {
  AddHeap(table);
  AddMemory(table);
  AddFormatting(table);
  AddStdio(table);
  AddThread(table);
}

}  // namespace fw::emulator

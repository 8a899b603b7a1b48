// The core-library calls the C runtime linked into the program imports: semaphores and a wait for
// a program with one thread, MessageBoxW answered on the console, VirtualQuery and VirtualProtect
// over the guest's regions.
#include <cstring>

#include "emulator/ce6_exports.h"
#include "emulator/ce_calls.h"
#include "emulator/guest_memory.h"
#include "platform/host/text.h"

namespace fw::emulator {
namespace {

// Registers handlers that each take one guest call through the same path: read the argument words,
// stop on a failed read, do the work, and answer with a CallOutcome. The semaphore handlers share
// semaphores_: creation adds an entry, a release raises its count and a wait lowers it. Because
// the guest has one thread, a wait on an empty semaphore is decided at once, as a timeout or a
// fault. The two memory handlers share ProtectionOf, so the protection that VirtualQuery reports
// is the one VirtualProtect accepts.
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t INFINITE_WAIT = 0xFFFFFFFFu;

// MessageBoxW's buttons (the type's low four bits) and answers.
constexpr std::uint32_t MB_OK = 0;
constexpr std::uint32_t MB_OKCANCEL = 1;
constexpr std::uint32_t MB_YESNOCANCEL = 3;
constexpr std::uint32_t MB_YESNO = 4;
constexpr std::uint32_t IDOK = 1;
constexpr std::uint32_t IDCANCEL = 2;
constexpr std::uint32_t IDYES = 6;
constexpr std::uint32_t IDNO = 7;

// MEMORY_BASIC_INFORMATION as CE lays it out: seven words.
constexpr std::uint32_t MEMORY_INFO_SIZE = 28;
constexpr std::uint32_t MEM_COMMIT = 0x1000;
constexpr std::uint32_t MEM_FREE = 0x10000;
constexpr std::uint32_t MEM_PRIVATE = 0x20000;
constexpr std::uint32_t PAGE_NOACCESS = 0x01;

// The page protection of a region's access.
std::uint32_t ProtectionOf(std::uint8_t access) {
  const bool write = (access & ACCESS_WRITE) != 0;
  // Execute is tested first, then write, so the strongest right decides: execute with write gives
  // 0x40 whether or not the read bit is set, and write alone gives 0x04.
  if ((access & ACCESS_EXECUTE) != 0) return write ? 0x40 : 0x20;  // PAGE_EXECUTE_READ(WRITE)
  if (write) return 0x04;                                          // PAGE_READWRITE
  return (access & ACCESS_READ) != 0 ? 0x02 : PAGE_NOACCESS;       // PAGE_READONLY
}

}  // namespace

// The semaphore handlers capture this, so this object must outlive every use of the table they are
// added to.
void CeCalls::AddKernelCalls(ImportTable& table) {
  // Handlers that capture p by reference reach the platform object itself, not a local of this
  // function, so they stay valid after it returns.
  Platform& p = platform_;

  table.Add(CORE_LIBRARY, "CreateSemaphoreW", [this](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 4> a = r.Words<4>();
    if (!r.ok()) return r.Fault();
    const auto initial = static_cast<std::int32_t>(a[1]);
    const auto maximum = static_cast<std::int32_t>(a[2]);
    // A name needs no reading: with one process, no other opens it.
    if (maximum <= 0 || initial < 0 || initial > maximum) return CallOutcome::Return(0);
    // Handles count up from 0x7FF00000 and a refused creation uses none. Thread handles start at
    // 0x7FFF0000, which leaves 0xF0000 values before the two ranges would meet.
    const std::uint32_t handle = nextSemaphore_++;
    semaphores_[handle] = Semaphore{initial, maximum};
    return CallOutcome::Return(handle);
  });
  table.Add(CORE_LIBRARY, "ReleaseSemaphore", [this](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 3> a = r.Words<3>();
    if (!r.ok()) return r.Fault();
    const auto found = semaphores_.find(a[0]);
    const auto release = static_cast<std::int32_t>(a[1]);
    // The room left is compared instead of the sum, because count + release could overflow while
    // maximum - count cannot. With maximum 5 and count 3, a release of 2 passes and a release of 3
    // returns 0 with the count unchanged.
    if (found == semaphores_.end() || release <= 0 ||
        release > found->second.maximum - found->second.count) {
      return CallOutcome::Return(0);
    }
    // The old count is written before the new one is stored, so a bad pointer faults with the
    // semaphore unchanged. A NULL pointer skips the write and the release still happens.
    r.Put(a[2], static_cast<std::uint32_t>(found->second.count), "the previous count's place",
          Null::None);
    if (!r.ok()) return r.Fault();
    found->second.count += release;
    return CallOutcome::Return(1);
  });
  table.Add(CORE_LIBRARY, "WaitForSingleObject", [this, &p](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 2> a = r.Words<2>();
    if (!r.ok()) return r.Fault();
    const auto found = semaphores_.find(a[0]);
    if (found == semaphores_.end()) {
      return CallOutcome::Unsupported("WaitForSingleObject was passed " + GuestHex(a[0]) +
                                      ", which is no semaphore; the runner waits on nothing else");
    }
    if (found->second.count > 0) {
      // A successful wait takes one unit. After a creation with count 1, the first wait returns at
      // once and the second falls through to the timeout cases below.
      --found->second.count;
      return CallOutcome::Return(WAIT_OBJECT_0);
    }
    // The program's one thread is the only one that could release it.
    if (a[1] == INFINITE_WAIT) {
      return CallOutcome::Fault("WaitForSingleObject waits for ever on semaphore " +
                                GuestHex(a[0]) + ", which only the waiting thread could release");
    }
    // The count need not be looked at again after the pause, since nothing can release the
    // semaphore while the one thread waits here.
    p.Pause(a[1]);
    return CallOutcome::Return(WAIT_TIMEOUT);
  });
  table.Add(CORE_LIBRARY, "MessageBoxW", [&p](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 4> a = r.Words<4>();
    if (!r.ok()) return r.Fault();
    std::u16string text;
    // A NULL part is left out with its separator: caption "Setup" and text "Done" print "Setup:
    // Done", while a NULL caption prints "Done" alone.
    for (const std::uint32_t at : {a[2], a[1]}) {  // the caption, then the text
      if (at == 0) continue;
      const std::u16string part = r.Wide(at, "a text", Null::None);
      if (!r.ok()) return r.Fault();
      text += part + (at == a[2] ? u": " : u"");
    }
    // Higher bits, such as the icon, are dropped: type 0x24 leaves 4, the yes/no box. The check
    // comes before any printing, so an unsupported box shows nothing on the console.
    const std::uint32_t buttons = a[3] & 0xF;
    if (buttons != MB_OK && buttons != MB_OKCANCEL && buttons != MB_YESNO &&
        buttons != MB_YESNOCANCEL) {
      return CallOutcome::Unsupported("MessageBoxW was asked for buttons " +
                                      std::to_string(buttons) +
                                      ", which the runner does not answer");
    }
    p.ConsolePrint(TextView(text + u"\n"));
    // A plain OK box returns before the read below, so it consumes no console input.
    if (buttons == MB_OK) return CallOutcome::Return(IDOK);
    // The operator's answer, as the updater's questions take it: 'y' says yes (or OK).
    const std::int32_t answer = p.ConsoleReadChar();
    const bool yes = answer == u'y' || answer == u'Y';
    if (buttons == MB_OKCANCEL) return CallOutcome::Return(yes ? IDOK : IDCANCEL);
    // End of input counts as Cancel only where the box has both No and Cancel. In an OK/Cancel box
    // it already became Cancel above, and in a yes/no box it becomes No below.
    if (buttons == MB_YESNOCANCEL && answer == CONSOLE_END_OF_INPUT) {
      return CallOutcome::Return(IDCANCEL);
    }
    return CallOutcome::Return(yes ? IDYES : IDNO);
  });
  table.Add(CORE_LIBRARY, "VirtualQuery", [](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 3> a = r.Words<3>();
    if (!r.ok()) return r.Fault();
    // A buffer too small for the record answers 0 before the pointer is checked, so nothing is
    // written.
    if (a[2] < MEMORY_INFO_SIZE) return CallOutcome::Return(0);
    std::uint8_t* out = r.Out(a[1], MEMORY_INFO_SIZE, "a memory record", Null::Refused);
    if (!r.ok()) return r.Fault();
    const std::uint32_t page = a[0] / PAGE_SIZE * PAGE_SIZE;
    // The words are base address, allocation base, allocation protection, size, state, protection
    // and type. The initial values describe a free range, so the branch for a free address fills
    // in only the size.
    std::uint32_t info[7] = {page, 0, 0, 0, MEM_FREE, PAGE_NOACCESS, 0};
    const std::vector<GuestRegion>& regions = call.memory().regions();
    if (const GuestRegion* region = call.memory().RegionOf(a[0]); region != nullptr) {
      const std::uint32_t protection = ProtectionOf(region->access);
      info[1] = region->base;
      info[2] = protection;
      // The size runs from the queried page to the region's end, not from the region's base: for a
      // region at 0x10000 of 0x5000 bytes and page 0x12000 it is 0x3000.
      info[3] = region->base + region->size - page;
      info[4] = MEM_COMMIT;
      info[5] = protection;
      info[6] = MEM_PRIVATE;
    } else {
      // Free up to the next region, or the top of the address space.
      std::uint64_t end = GUEST_ADDRESS_SPACE;
      // Regions are kept sorted by base, so the first one above the page is the nearest and the
      // search can stop there.
      for (const GuestRegion& next : regions) {
        if (next.base > page) {
          end = next.base;
          break;
        }
      }
      info[3] = static_cast<std::uint32_t>(end - page);
    }
    // Copied as bytes because the guest's buffer address has not been checked for alignment.
    std::memcpy(out, info, sizeof info);
    return CallOutcome::Return(MEMORY_INFO_SIZE);
  });
  table.Add(CORE_LIBRARY, "VirtualProtect", [](GuestCall& call) {
    GuestArgs r(call);
    const std::array<std::uint32_t, 4> a = r.Words<4>();
    if (!r.ok()) return r.Fault();
    const GuestRegion* region = call.memory().RegionOf(a[0]);
    // The whole range must lie in one region, so a range that crosses into a neighbour answers 0.
    // The sum is 64-bit because 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass.
    if (region == nullptr || a[1] == 0 ||
        std::uint64_t{a[0]} + a[1] > std::uint64_t{region->base} + region->size) {
      return CallOutcome::Return(0);
    }
    const std::uint32_t current = ProtectionOf(region->access);
    // The CPU's mappings are fixed for the run: only the protection a range has is granted.
    if (a[2] != current) {
      return CallOutcome::Unsupported("VirtualProtect was asked to change " + region->name +
                                      " at " + GuestHex(a[0]) + " to protection " + GuestHex(a[2]) +
                                      ", which the runner does not do");
    }
    // Old and requested protection are equal by now, so the call changes nothing but this word.
    // NULL is refused here, unlike the optional count of ReleaseSemaphore.
    r.Put(a[3], current, "the old protection's place", Null::Refused);
    if (!r.ok()) return r.Fault();
    return CallOutcome::Return(1);
  });
}

}  // namespace fw::emulator

// Fuzzes sprintf and wsprintfW as a program calls them: a format and arguments from the fuzzer,
// the destination and the format at the ends of their regions, so that a byte read or written
// past them is an ASan report; every call returns or faults, and what it wrote stays within the
// destination's region.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "emulator/c_runtime.h"
#include "emulator/guest_call.h"
#include "emulator/guest_memory.h"
#include "emulator/import_table.h"

namespace {

using namespace fw::emulator;

constexpr std::uint32_t DATA = 0x10000;  // two pages: the format, the strings it names
constexpr std::uint32_t OUT = 0x20000;   // one page: the destination
constexpr std::uint32_t STACK = 0x30000;
constexpr std::uint32_t HEAP = 0x100000;
constexpr std::uint32_t FILES = 0x200000;

class NoConsole final : public CRuntimeConsole {
 public:
  void Write(int, std::span<const std::uint8_t>) override {}
  int ReadByte() override { return -1; }
};

std::uint32_t Word(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, 4);
  return value;
}

}  // namespace

// The input: one byte choosing the call and where its destination starts in the page, eight
// argument words (each taken as it stands, or pointing into DATA when its top bit is clear), then
// the format's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t HEADER = 1 + 8 * 4;
  if (size < HEADER || size - HEADER > 2 * PAGE_SIZE - 2) return 0;
  GuestMemory memory;
  NoConsole console;
  if (!memory.Map("data", DATA, 2 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE) ||
      !memory.Map("out", OUT, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE) ||
      !memory.Map("stack", STACK, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE)) {
    std::abort();
  }
  fw::Expected<std::unique_ptr<CRuntime>> runtime =
      CRuntime::Create(memory, console, {HEAP, 0x10000, FILES});
  if (!runtime) std::abort();
  ImportTable table;
  (*runtime)->AddTo(table);

  const bool wide = (data[0] & 1) != 0;
  // The format ends at the data region's end, terminated, so a read past its end shows.
  const std::size_t formatBytes = size - HEADER;
  const std::uint32_t format = DATA + 2 * PAGE_SIZE - static_cast<std::uint32_t>(formatBytes) - 2;
  std::memcpy(memory.Load(format, static_cast<std::uint32_t>(formatBytes)), data + HEADER,
              formatBytes);
  const std::uint32_t destination = OUT + (static_cast<std::uint32_t>(data[0] >> 1) << 5);
  std::uint32_t arguments[8];
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint32_t word = Word(data + 1 + 4 * i);
    arguments[i] = (word & 0x80000000u) != 0 ? word & 0x7FFFFFFFu : DATA + word % (2 * PAGE_SIZE);
  }
  const std::uint32_t registers[4] = {destination, format, arguments[0], arguments[1]};
  for (int i = 0; i < 6; ++i) {
    if (!memory.WriteU32(STACK + 4 * static_cast<std::uint32_t>(i), arguments[2 + i])) {
      std::abort();
    }
  }
  const ImportHandler* handler = table.Find("COREDLL.dll", wide ? "wsprintfW" : "sprintf");
  if (handler == nullptr) std::abort();
  GuestCall call(wide ? "wsprintfW" : "sprintf", memory, registers, STACK);
  const CallOutcome outcome = (*handler)(call);
  if (outcome.kind == CallOutcome::Kind::Return &&
      destination + std::uint64_t{outcome.value} * (wide ? 2 : 1) > OUT + PAGE_SIZE) {
    std::fprintf(stderr, "format_fuzz: %u units reported past the destination's page\n",
                 outcome.value);
    std::abort();
  }
  return 0;
}

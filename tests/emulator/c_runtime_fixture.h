// A small guest for the C runtime's tests: a few regions, the runtime over a recording console,
// and each import called through the table as the CPU would call it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/c_runtime.h"

namespace fw::emulator::crt_test {

// What the program wrote, stream by stream in order, and scripted input.
class RecordingConsole final : public CRuntimeConsole {
 public:
  struct Written {
    int stream;
    std::string bytes;
    bool operator==(const Written&) const = default;
  };
  void Write(int stream, std::span<const std::uint8_t> bytes) override {
    writes.push_back({stream, std::string(bytes.begin(), bytes.end())});
  }
  int ReadByte() override {
    return read < input.size() ? static_cast<unsigned char>(input[read++]) : -1;
  }

  std::vector<Written> writes;
  std::string input;
  std::size_t read = 0;
};

// A call the runtime must refuse, and the words of its fault.
struct FaultCase {
  std::string call;
  std::vector<std::uint32_t> args;
  std::string expected;
};

constexpr std::uint32_t DATA = 0x10000;       // four pages, read/write: what the calls are given
constexpr std::uint32_t READ_ONLY = 0x20000;  // one page
constexpr std::uint32_t STACK = 0x30000;      // one page: the arguments after r3, at its top
constexpr std::uint32_t UNMAPPED = 0x50000;
constexpr std::uint32_t HEAP = 0x100000;
constexpr std::uint32_t FILES = 0x200000;

class CRuntimeGuest {
 public:
  explicit CRuntimeGuest(std::uint32_t heapSize = 0x10000) {
    EXPECT_TRUE(memory.Map("data", DATA, 4 * PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
    EXPECT_TRUE(memory.Map("rodata", READ_ONLY, PAGE_SIZE, ACCESS_READ));
    EXPECT_TRUE(memory.Map("stack", STACK, PAGE_SIZE, ACCESS_READ | ACCESS_WRITE));
    Expected<std::unique_ptr<CRuntime>> created =
        CRuntime::Create(memory, console, {HEAP, heapSize, FILES});
    EXPECT_TRUE(created.ok()) << created.error();
    if (created) {
      runtime = std::move(*created);
      runtime->AddTo(table);
    }
  }

  // Copies bytes into DATA, each placing on an 8-byte boundary of its own; Place adds a
  // terminator, PlaceBytes does not.
  std::uint32_t PlaceBytes(std::string_view bytes) {
    const std::uint32_t at = next_;
    std::memcpy(memory.Load(at, static_cast<std::uint32_t>(bytes.size())), bytes.data(),
                bytes.size());
    next_ += static_cast<std::uint32_t>((bytes.size() + 8) / 8 * 8);
    return at;
  }
  std::uint32_t Place(std::string_view text) { return PlaceBytes(std::string(text) + '\0'); }
  std::uint32_t PlaceWide(std::u16string_view text) {
    const std::u16string terminated = std::u16string(text) + u'\0';
    return PlaceBytes(
        std::string_view(reinterpret_cast<const char*>(terminated.data()), terminated.size() * 2));
  }

  // The import called with args: r0-r3, the rest on the stack, the last at its very top.
  CallOutcome Call(const std::string& name, const std::vector<std::uint32_t>& args) {
    const ImportHandler* handler = table.Find("COREDLL.dll", name);
    if (handler == nullptr) return CallOutcome::Fault("no handler for " + name);
    std::uint32_t registers[4] = {};
    for (std::size_t i = 0; i < args.size() && i < 4; ++i) registers[i] = args[i];
    const std::size_t stacked = args.size() > 4 ? args.size() - 4 : 0;
    const std::uint32_t sp = STACK + PAGE_SIZE - 4 * static_cast<std::uint32_t>(stacked);
    for (std::size_t i = 0; i < stacked; ++i) {
      EXPECT_TRUE(memory.WriteU32(sp + 4 * static_cast<std::uint32_t>(i), args[4 + i]));
    }
    GuestCall call(name, memory, registers, sp);
    return (*handler)(call);
  }
  // The value the call returned; a failure of the test when it did not return.
  std::uint32_t Returned(const std::string& name, const std::vector<std::uint32_t>& args) {
    const CallOutcome outcome = Call(name, args);
    EXPECT_EQ(outcome.kind, CallOutcome::Kind::Return) << name << ": " << outcome.what;
    return outcome.value;
  }
  // The fault's words; empty (and a failure of the test) when the call did not fault.
  std::string Faulted(const std::string& name, const std::vector<std::uint32_t>& args) {
    const CallOutcome outcome = Call(name, args);
    EXPECT_EQ(outcome.kind, CallOutcome::Kind::Fault) << name << " returned " << outcome.value;
    return outcome.what;
  }

  // The words of a stop the runner makes for what it does not answer (not the program's fault);
  // empty (and a failure of the test) when the call did not stop so.
  std::string Unsupported(const std::string& name, const std::vector<std::uint32_t>& args) {
    const CallOutcome outcome = Call(name, args);
    EXPECT_EQ(outcome.kind, CallOutcome::Kind::Unsupported) << name << ": " << outcome.what;
    return outcome.what;
  }

  std::string Bytes(std::uint32_t address, std::uint32_t size) {
    const std::uint8_t* bytes = memory.Load(address, size);
    return bytes == nullptr ? std::string() : std::string(bytes, bytes + size);
  }
  std::u16string Wide(std::uint32_t address, std::uint32_t units) {
    std::u16string text(units, u'\0');
    const std::uint8_t* bytes = memory.Load(address, units * 2);
    if (bytes != nullptr) std::memcpy(text.data(), bytes, std::size_t{units} * 2);
    return text;
  }

  GuestMemory memory;
  RecordingConsole console;
  std::unique_ptr<CRuntime> runtime;
  ImportTable table;

 private:
  std::uint32_t next_ = DATA;
};

}  // namespace fw::emulator::crt_test

// What the runtime keeps for the program's one thread: the last error, the interlocked calls on a
// word of the guest's, and thread local storage as CE has it (TlsCall, TlsGetValue, TlsSetValue).
#include <cstring>

#include "emulator/c_runtime.h"

namespace fw::emulator {
namespace {

constexpr std::uint32_t TLS_FUNCALLOC = 0;  // TlsAlloc() is TlsCall(TLS_FUNCALLOC, 0)
constexpr std::uint32_t TLS_FUNCFREE = 1;   // TlsFree(index) is TlsCall(TLS_FUNCFREE, index)
constexpr std::uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr std::uint32_t NO_ERROR_CODE = 0;

struct Changed {
  std::uint32_t after;
  std::uint32_t answer;
};

// Applies change to the aligned, writable word at argument 0, answering what change picks.
template <typename Change>
CallOutcome Interlocked(GuestCall& call, Change change) {
  const std::uint32_t address = RegisterArg(call, 0);
  if (address % 4 != 0) return call.BadArgument(Misaligned("a word", address, 4));
  const Expected<std::uint8_t*> word =
      GuestRange(call.memory(), address, 4, ACCESS_READ | ACCESS_WRITE, "a word");
  if (!word) return call.BadArgument(word.error());
  std::uint32_t value = 0;
  std::memcpy(&value, *word, 4);
  const auto [after, answer] = change(value);
  std::memcpy(*word, &after, 4);
  return CallOutcome::Return(answer);
}

}  // namespace

CallOutcome CRuntime::TlsCall(GuestCall& call) {
  const std::uint32_t function = RegisterArg(call, 0);
  const std::uint32_t index = RegisterArg(call, 1);
  if (function == TLS_FUNCALLOC) {
    for (std::uint32_t slot = 0; slot < TLS_SLOTS; ++slot) {
      if (tlsInUse_[slot]) continue;
      tlsInUse_[slot] = true;
      tlsValues_[slot] = 0;
      return CallOutcome::Return(slot);
    }
    // The reference names no error code here, so the last error is left as it was.
    return CallOutcome::Return(TLS_OUT_OF_INDEXES);
  }
  if (function == TLS_FUNCFREE) {
    if (index >= TLS_SLOTS || !tlsInUse_[index]) return CallOutcome::Return(0);
    tlsInUse_[index] = false;
    tlsValues_[index] = 0;
    return CallOutcome::Return(1);
  }
  return call.BadArgument("function " + std::to_string(function) +
                          ", which is neither TLS_FUNCALLOC (0) nor TLS_FUNCFREE (1)");
}

void CRuntime::AddThread(ImportTable& table) {
  table.Add(CRT_LIBRARY, "GetLastError",
            [this](GuestCall&) { return CallOutcome::Return(lastError_); });
  table.Add(CRT_LIBRARY, "SetLastError", [this](GuestCall& call) {
    lastError_ = RegisterArg(call, 0);
    return CallOutcome::Return(0);
  });

  table.Add(CRT_LIBRARY, "InterlockedIncrement", [](GuestCall& call) {
    return Interlocked(call, [](std::uint32_t value) { return Changed{value + 1, value + 1}; });
  });
  table.Add(CRT_LIBRARY, "InterlockedDecrement", [](GuestCall& call) {
    return Interlocked(call, [](std::uint32_t value) { return Changed{value - 1, value - 1}; });
  });
  table.Add(CRT_LIBRARY, "InterlockedCompareExchange", [](GuestCall& call) {
    const std::uint32_t exchange = RegisterArg(call, 1);
    const std::uint32_t comperand = RegisterArg(call, 2);
    return Interlocked(call, [&](std::uint32_t value) {
      return Changed{value == comperand ? exchange : value, value};
    });
  });

  table.Add(CRT_LIBRARY, "TlsCall", [this](GuestCall& call) { return TlsCall(call); });
  // Both succeed for any index below the slot count, allocated or not, as CE documents; a value
  // of zero read back is told from a failure by the last error, NO_ERROR.
  table.Add(CRT_LIBRARY, "TlsGetValue", [this](GuestCall& call) {
    const std::uint32_t index = RegisterArg(call, 0);
    if (index >= TLS_SLOTS) return CallOutcome::Return(0);
    lastError_ = NO_ERROR_CODE;
    return CallOutcome::Return(tlsValues_[index]);
  });
  table.Add(CRT_LIBRARY, "TlsSetValue", [this](GuestCall& call) {
    const std::uint32_t index = RegisterArg(call, 0);
    if (index >= TLS_SLOTS) return CallOutcome::Return(0);
    tlsValues_[index] = RegisterArg(call, 1);
    return CallOutcome::Return(1);
  });
}

}  // namespace fw::emulator

// The standard streams: stdout and stderr write to the console as the bytes stand, stdin reads
// from it; a FILE pointer that is none of the three is a fault.
#include "emulator/c_runtime.h"

namespace fw::emulator {
namespace {

constexpr std::uint32_t GUEST_EOF = 0xFFFFFFFFu;  // EOF, -1
constexpr std::uint32_t STANDARD_STREAMS = 3;

CallOutcome NotAStream(GuestCall& call, std::uint32_t file) {
  return call.BadArgument("a FILE at " + GuestHex(file) +
                          ", which is none of stdin, stdout and stderr");
}

}  // namespace

std::optional<std::uint32_t> CRuntime::StreamOf(std::uint32_t file) const {
  for (std::uint32_t n = 0; n < STANDARD_STREAMS; ++n) {
    if (file == StandardFile(n)) return n;
  }
  return std::nullopt;
}

bool CRuntime::Emit(std::uint32_t stream, std::span<const std::uint8_t> bytes) {
  if (stream == 0) return false;
  console_.Write(static_cast<int>(stream), bytes);
  return true;
}

void CRuntime::AddStdio(ImportTable& table) {
  table.Add(CRT_LIBRARY, "_getstdfilex", [this](GuestCall& call) {
    const std::uint32_t n = RegisterArg(call, 0);
    if (n >= STANDARD_STREAMS) {
      return call.BadArgument("stream " + std::to_string(n) +
                              ", which is none of stdin, stdout and stderr (0-2)");
    }
    return CallOutcome::Return(StandardFile(n));
  });
  table.Add(CRT_LIBRARY, "fwrite", [this](GuestCall& call) {
    const std::uint32_t file = RegisterArg(call, 3);
    const std::optional<std::uint32_t> stream = StreamOf(file);
    if (!stream) return NotAStream(call, file);
    const std::uint32_t count = RegisterArg(call, 2);
    const std::uint64_t size = std::uint64_t{RegisterArg(call, 1)} * count;
    if (size == 0) return CallOutcome::Return(0);
    if (size > UINT32_MAX)
      return call.BadArgument("a buffer of " + std::to_string(size) + " bytes");
    const auto bytes = static_cast<std::uint32_t>(size);
    const Expected<std::uint8_t*> buffer =
        GuestRange(memory_, RegisterArg(call, 0), bytes, ACCESS_READ, "a buffer");
    if (!buffer) return call.BadArgument(buffer.error());
    return CallOutcome::Return(Emit(*stream, {*buffer, bytes}) ? count : 0);
  });
  table.Add(CRT_LIBRARY, "fputc", [this](GuestCall& call) {
    const std::uint32_t file = RegisterArg(call, 1);
    const std::optional<std::uint32_t> stream = StreamOf(file);
    if (!stream) return NotAStream(call, file);
    const auto byte = static_cast<std::uint8_t>(RegisterArg(call, 0));
    return CallOutcome::Return(Emit(*stream, {&byte, 1}) ? byte : GUEST_EOF);
  });
  table.Add(CRT_LIBRARY, "fputs", [this](GuestCall& call) {
    const std::uint32_t file = RegisterArg(call, 1);
    const std::optional<std::uint32_t> stream = StreamOf(file);
    if (!stream) return NotAStream(call, file);
    const Expected<std::span<const std::uint8_t>> text =
        GuestString(memory_, RegisterArg(call, 0), "a string");
    if (!text) return call.BadArgument(text.error());
    return CallOutcome::Return(Emit(*stream, *text) ? 0 : GUEST_EOF);
  });
  table.Add(CRT_LIBRARY, "fgetc", [this](GuestCall& call) {
    const std::uint32_t file = RegisterArg(call, 0);
    const std::optional<std::uint32_t> stream = StreamOf(file);
    if (!stream) return NotAStream(call, file);
    if (*stream != 0) return CallOutcome::Return(GUEST_EOF);
    const int byte = console_.ReadByte();
    return CallOutcome::Return(byte < 0 ? GUEST_EOF : static_cast<std::uint32_t>(byte & 0xFF));
  });
  // The console is written through at once, so there is nothing to flush; a null FILE flushes
  // every stream.
  table.Add(CRT_LIBRARY, "fflush", [this](GuestCall& call) {
    const std::uint32_t file = RegisterArg(call, 0);
    if (file != 0 && !StreamOf(file)) return NotAStream(call, file);
    return CallOutcome::Return(0);
  });
  // _fcloseall closes every stream but the three standard ones and answers how many it closed;
  // the runner opens no other, so none.
  table.Add(CRT_LIBRARY, "_fcloseall", [](GuestCall&) { return CallOutcome::Return(0); });
  // The floating-point package has nothing to reset: no conversion here uses it.
  table.Add(CRT_LIBRARY, "_fpreset", [](GuestCall&) { return CallOutcome::Return(0); });
}

}  // namespace fw::emulator

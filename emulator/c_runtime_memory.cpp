// The memory and string calls: each range checked for the access the call makes before it is
// touched; a scan (memchr, memcmp, the string calls) may stop short of unreadable memory, as the
// device's byte-by-byte loop would.
#include <algorithm>
#include <cstring>

#include "emulator/c_runtime.h"
#include "emulator/c_runtime_code_page.h"

namespace fw::emulator {
namespace {

std::uint32_t AsWord(int value) { return static_cast<std::uint32_t>(value); }

// The first difference of a and b within limit bytes, as the byte values' difference; with
// strings, a terminator both share ends the comparison too.
Expected<int> Compare(GuestMemory& memory, std::uint32_t a, std::uint32_t b, std::uint64_t limit,
                      bool strings) {
  const std::span<std::uint8_t> first = memory.Run(a, limit, ACCESS_READ);
  const std::span<std::uint8_t> second = memory.Run(b, limit, ACCESS_READ);
  const std::size_t both = std::min(first.size(), second.size());
  // The updater's read-back compares whole sectors that are nearly always equal: the library's
  // memcmp finds that several times faster than the byte loop, which then only places a
  // difference.
  const bool equal = !strings && both > 0 && std::memcmp(first.data(), second.data(), both) == 0;
  for (std::size_t i = 0; !equal && i < both; ++i) {
    if (first[i] != second[i]) return int{first[i]} - int{second[i]};
    if (strings && first[i] == 0) return 0;
  }
  if (both == limit) return 0;
  const std::string_view what = strings ? "a string" : "a range";
  if (first.size() == both) return Unexpected(RunsOut(what, a, first.size()));
  return Unexpected(RunsOut(what, b, second.size()));
}

// memcpy (overlapIsFault) or memmove.
CallOutcome Copy(GuestCall& call, bool overlapIsFault) {
  GuestMemory& memory = call.memory();
  const std::uint32_t to = RegisterArg(call, 0);
  const std::uint32_t source = RegisterArg(call, 1);
  const std::uint32_t size = RegisterArg(call, 2);
  const Expected<std::uint8_t*> from = GuestRange(memory, source, size, ACCESS_READ, "a source");
  if (!from) return call.BadArgument(from.error());
  const Expected<std::uint8_t*> into = GuestRange(memory, to, size, ACCESS_WRITE, "a destination");
  if (!into) return call.BadArgument(into.error());
  // The device's memcpy promises nothing for overlapping ranges: a program that passes them has a
  // fault the device may not show the same way twice.
  const bool overlap = size > 0 && std::uint64_t{to} < std::uint64_t{source} + size &&
                       std::uint64_t{source} < std::uint64_t{to} + size;
  if (overlap && overlapIsFault) {
    return CallOutcome::Fault("memcpy was passed overlapping ranges: " + std::to_string(size) +
                                  " bytes from " + GuestHex(source) + " to " + GuestHex(to) +
                                  " (undefined on the device; memmove copies those)",
                              "overlapping-copy");
  }
  std::memmove(*into, *from, size);
  return CallOutcome::Return(to);
}

CallOutcome Set(GuestCall& call) {
  const std::uint32_t to = RegisterArg(call, 0);
  const std::uint32_t size = RegisterArg(call, 2);
  const Expected<std::uint8_t*> into =
      GuestRange(call.memory(), to, size, ACCESS_WRITE, "a destination");
  if (!into) return call.BadArgument(into.error());
  std::memset(*into, static_cast<std::uint8_t>(RegisterArg(call, 1)), size);
  return CallOutcome::Return(to);
}

CallOutcome Find(GuestCall& call) {
  const std::uint32_t at = RegisterArg(call, 0);
  const std::uint32_t size = RegisterArg(call, 2);
  const std::span<std::uint8_t> run = call.memory().Run(at, size, ACCESS_READ);
  const void* found =
      run.empty()
          ? nullptr
          : std::memchr(run.data(), static_cast<std::uint8_t>(RegisterArg(call, 1)), run.size());
  if (found != nullptr) {
    return CallOutcome::Return(
        at + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(found) - run.data()));
  }
  if (run.size() == size) return CallOutcome::Return(0);
  return call.BadArgument(RunsOut("a range of " + std::to_string(size) + " bytes", at, run.size()));
}

CallOutcome CompareCall(GuestCall& call, std::uint64_t limit, bool strings) {
  const Expected<int> order =
      Compare(call.memory(), RegisterArg(call, 0), RegisterArg(call, 1), limit, strings);
  if (!order) return call.BadArgument(order.error());
  return CallOutcome::Return(AsWord(*order));
}

// mbstowcs: at most count wide characters, the terminator among them when it comes in time; the
// count written before it. A null destination asks only for the count the whole string needs.
CallOutcome Widen(GuestCall& call) {
  GuestMemory& memory = call.memory();
  const std::uint32_t to = RegisterArg(call, 0);
  const std::uint32_t count = RegisterArg(call, 2);
  const std::uint64_t limit = to == 0 ? UINT64_MAX : count;
  const Expected<std::span<const std::uint8_t>> text =
      GuestString(memory, RegisterArg(call, 1), "a source string", limit);
  if (!text) return call.BadArgument(text.error());
  const auto units = static_cast<std::uint32_t>(text->size());
  if (to == 0) return CallOutcome::Return(units);
  if (to % 2 != 0) return call.BadArgument(Misaligned("a destination", to, 2));
  const std::uint32_t written = units < count ? units + 1 : units;
  const Expected<std::uint8_t*> into =
      GuestRange(memory, to, written * 2, ACCESS_WRITE, "a destination");
  if (!into) return call.BadArgument(into.error());
  for (std::uint32_t i = 0; i < written; ++i) {
    const char16_t unit = i < units ? AnsiToWide((*text)[i]) : u'\0';
    std::memcpy(*into + std::size_t{2} * i, &unit, 2);
  }
  return CallOutcome::Return(units);
}

// A narrow (unitSize 1) or wide (2) string at address, unit by unit.
Expected<std::u16string> ReadUnits(GuestMemory& memory, std::uint32_t address,
                                   std::uint32_t unitSize, std::string_view what) {
  if (unitSize == 2) return GuestWideString(memory, address, what);
  const Expected<std::span<const std::uint8_t>> bytes = GuestString(memory, address, what);
  if (!bytes) return Unexpected(bytes.error());
  return std::u16string(bytes->begin(), bytes->end());
}

// strcpy and wcscpy, strcat and wcscat (append): the source read whole first, so that
// an overlap copies what the source held; unitSize is 1 or 2.
CallOutcome CopyText(GuestCall& call, std::uint32_t unitSize, bool append) {
  GuestMemory& memory = call.memory();
  std::uint32_t to = RegisterArg(call, 0);
  if (unitSize == 2 && to % 2 != 0) return call.BadArgument(Misaligned("a destination", to, 2));
  Expected<std::u16string> read =
      ReadUnits(memory, RegisterArg(call, 1), unitSize, "a source string");
  if (!read) return call.BadArgument(read.error());
  const std::u16string text = std::move(*read);
  std::uint32_t start = to;
  if (append) {
    const Expected<std::u16string> before = ReadUnits(memory, to, unitSize, "a destination string");
    if (!before) return call.BadArgument(before.error());
    start = to + static_cast<std::uint32_t>(before->size() * unitSize);
  }
  const auto size = static_cast<std::uint32_t>((text.size() + 1) * unitSize);
  const Expected<std::uint8_t*> into =
      GuestRange(memory, start, size, ACCESS_WRITE, "a destination");
  if (!into) return call.BadArgument(into.error());
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char16_t unit = i < text.size() ? text[i] : u'\0';
    if (unitSize == 2) {
      std::memcpy(*into + 2 * i, &unit, 2);
    } else {
      (*into)[i] = static_cast<std::uint8_t>(unit);
    }
  }
  return CallOutcome::Return(to);
}

// wcscmp and wcsncmp: the first differing units' difference.
CallOutcome CompareWide(GuestCall& call, std::uint64_t limit) {
  const Expected<std::u16string> a =
      GuestWideString(call.memory(), RegisterArg(call, 0), "a string", limit);
  if (!a) return call.BadArgument(a.error());
  const Expected<std::u16string> b =
      GuestWideString(call.memory(), RegisterArg(call, 1), "a string", limit);
  if (!b) return call.BadArgument(b.error());
  const std::size_t shorter = std::min(a->size(), b->size());
  for (std::size_t i = 0; i < shorter; ++i) {
    if ((*a)[i] != (*b)[i]) return CallOutcome::Return(AsWord(int{(*a)[i]} - int{(*b)[i]}));
  }
  // The shorter one's terminator against the other's next unit (none within the limit: equal).
  const int rest = a->size() == b->size()  ? 0
                   : a->size() < b->size() ? -int{(*b)[shorter]}
                                           : int{(*a)[shorter]};
  return CallOutcome::Return(AsWord(rest));
}

// strchr, strrchr, wcschr and wcsrchr: the address of the first (or last) unit c, the terminator
// found for 0; 0 when there is none.
CallOutcome FindUnit(GuestCall& call, std::uint32_t unitSize, bool last) {
  const std::uint32_t at = RegisterArg(call, 0);
  Expected<std::u16string> read = ReadUnits(call.memory(), at, unitSize, "a string");
  if (!read) return call.BadArgument(read.error());
  std::u16string text = std::move(*read);
  const std::uint32_t mask = unitSize == 2 ? 0xFFFF : 0xFF;
  const auto unit = static_cast<char16_t>(RegisterArg(call, 1) & mask);
  text.push_back(u'\0');
  const std::size_t found = last ? text.rfind(unit) : text.find(unit);
  if (found == std::u16string::npos) return CallOutcome::Return(0);
  return CallOutcome::Return(at + static_cast<std::uint32_t>(found * unitSize));
}

}  // namespace

void CRuntime::AddMemory(ImportTable& table) {
  table.Add(CRT_LIBRARY, "memcpy", [](GuestCall& call) { return Copy(call, true); });
  table.Add(CRT_LIBRARY, "memmove", [](GuestCall& call) { return Copy(call, false); });
  table.Add(CRT_LIBRARY, "memset", Set);
  table.Add(CRT_LIBRARY, "memchr", Find);
  table.Add(CRT_LIBRARY, "memcmp",
            [](GuestCall& call) { return CompareCall(call, RegisterArg(call, 2), false); });
  table.Add(CRT_LIBRARY, "strcmp",
            [](GuestCall& call) { return CompareCall(call, UINT64_MAX, true); });
  table.Add(CRT_LIBRARY, "strncmp",
            [](GuestCall& call) { return CompareCall(call, RegisterArg(call, 2), true); });
  table.Add(CRT_LIBRARY, "strcpy", [](GuestCall& call) { return CopyText(call, 1, false); });
  table.Add(CRT_LIBRARY, "strlen", [](GuestCall& call) {
    const Expected<std::span<const std::uint8_t>> text =
        GuestString(call.memory(), RegisterArg(call, 0), "a string");
    if (!text) return call.BadArgument(text.error());
    return CallOutcome::Return(static_cast<std::uint32_t>(text->size()));
  });
  table.Add(CRT_LIBRARY, "wcslen", [](GuestCall& call) {
    const Expected<std::u16string> text =
        GuestWideString(call.memory(), RegisterArg(call, 0), "a wide string");
    if (!text) return call.BadArgument(text.error());
    return CallOutcome::Return(static_cast<std::uint32_t>(text->size()));
  });
  table.Add(CRT_LIBRARY, "mbstowcs", Widen);
  // The other string calls of CE 6's C runtime that a program of ours may link.
  table.Add(CRT_LIBRARY, "strcat", [](GuestCall& call) { return CopyText(call, 1, true); });
  table.Add(CRT_LIBRARY, "wcscpy", [](GuestCall& call) { return CopyText(call, 2, false); });
  table.Add(CRT_LIBRARY, "wcscat", [](GuestCall& call) { return CopyText(call, 2, true); });
  table.Add(CRT_LIBRARY, "wcscmp", [](GuestCall& call) { return CompareWide(call, UINT64_MAX); });
  table.Add(CRT_LIBRARY, "wcsncmp",
            [](GuestCall& call) { return CompareWide(call, RegisterArg(call, 2)); });
  table.Add(CRT_LIBRARY, "strchr", [](GuestCall& call) { return FindUnit(call, 1, false); });
  table.Add(CRT_LIBRARY, "strrchr", [](GuestCall& call) { return FindUnit(call, 1, true); });
  table.Add(CRT_LIBRARY, "wcschr", [](GuestCall& call) { return FindUnit(call, 2, false); });
  table.Add(CRT_LIBRARY, "wcsrchr", [](GuestCall& call) { return FindUnit(call, 2, true); });
}

}  // namespace fw::emulator

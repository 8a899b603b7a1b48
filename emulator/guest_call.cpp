// A call's arguments and the guest memory they point at, read by the one rule set.
#include "emulator/guest_call.h"

#include <cstring>

namespace fw::emulator {

// Turns a call's raw argument words into host values and views, keeping the first failure as the
// call's fault. Argument words come through StackArg, which reports positions counted from 1;
// texts and buffers are then looked up in guest memory by address. Once a fault is kept, the
// GuestArgs readers of guest memory return zero, empty or null without touching it. A handler can
// therefore make several reads in a row, but must test ok() before it uses the results or changes
// any state.
Expected<std::uint32_t> StackArg(const GuestCall& call, std::size_t index) {
  const std::optional<std::uint32_t> value = call.Arg(index);
  if (!value) {
    return Unexpected("an argument on a stack it cannot read (argument " +
                      std::to_string(index + 1) + ")");
  }
  return *value;
}

std::uint32_t GuestArgs::Arg(std::size_t index) {
  Expected<std::uint32_t> value = StackArg(call_, index);
  if (!value) {
    Fail(value.error());
    return 0;
  }
  return *value;
}

namespace {

// Why a text read for a call is none the device takes; empty when it is one.
template <typename Text>
std::string TextFault(const Expected<Text>& text, std::uint32_t address, std::string_view what) {
  if (!text) return text.error();
  // The readers below ask for one unit more than the limit, so a text that is too long shows
  // itself by its size: 32767 units pass, while 32768 units without a terminator are refused.
  if (text->size() > MAX_TEXT_UNITS) {
    return std::string(what) + " at " + GuestHex(address) +
           ", longer than any text the device takes";
  }
  return {};
}

}  // namespace

std::u16string GuestArgs::Wide(std::uint32_t address, std::string_view what, Null null) {
  if (!ok() || (address == 0 && null == Null::None)) return {};
  Expected<std::u16string> text =
      GuestWideString(call_.memory(), address, what, MAX_TEXT_UNITS + 1);
  // An empty answer from TextFault records nothing, so ok() below also tells that text holds a
  // value and may be dereferenced.
  Fail(TextFault(text, address, what));
  return ok() ? std::move(*text) : std::u16string();
}

std::string GuestArgs::Narrow(std::uint32_t address, std::string_view what) {
  if (!ok()) return {};
  const Expected<std::span<const std::uint8_t>> text =
      GuestString(call_.memory(), address, what, MAX_TEXT_UNITS + 1);
  Fail(TextFault(text, address, what));
  return ok() ? std::string(text->begin(), text->end()) : std::string();
}

std::uint8_t* GuestArgs::View(std::uint32_t address, std::uint32_t size, std::uint8_t need,
                              std::string_view what, Null null) {
  // A null result with ok() still true means an optional pointer was NULL; a null result after a
  // failure comes with ok() false. Callers need ok() to tell the two apart.
  if (!ok() || (address == 0 && null == Null::None)) return nullptr;
  Expected<std::uint8_t*> bytes = GuestRange(call_.memory(), address, size, need, what);
  if (!bytes) {
    Fail(bytes.error());
    return nullptr;
  }
  return *bytes;
}

const std::uint8_t* GuestArgs::In(std::uint32_t address, std::uint32_t size, std::string_view what,
                                  Null null) {
  return View(address, size, ACCESS_READ, what, null);
}

std::uint8_t* GuestArgs::Out(std::uint32_t address, std::uint32_t size, std::string_view what,
                             Null null) {
  return View(address, size, ACCESS_WRITE, what, null);
}

std::uint8_t* GuestArgs::InOut(std::uint32_t address, std::uint32_t size, std::string_view what,
                               Null null) {
  return View(address, size, ACCESS_READ | ACCESS_WRITE, what, null);
}

std::uint32_t GuestArgs::Word(std::uint32_t address, std::string_view what, Null null) {
  if (!ok() || (address == 0 && null == Null::None)) return 0;
  // Both rights are required although only a read happens here, so a count in read-only memory
  // faults before the handler does its work and not at the later write-back.
  const std::uint8_t* bytes = call_.memory().Bytes(address, 4, ACCESS_READ | ACCESS_WRITE);
  if (bytes == nullptr) {
    Fail(std::string(what) + " at " + GuestHex(address) + ", where it cannot write a word");
    return 0;
  }
  std::uint32_t value = 0;
  std::memcpy(&value, bytes, 4);  // the guest and this host are both little-endian
  return value;
}

void GuestArgs::Put(std::uint32_t address, std::uint32_t value, std::string_view what, Null null) {
  if (!ok() || (address == 0 && null == Null::None)) return;
  // WriteU32 checks all four bytes before it copies, so a word that runs past writable memory is
  // refused whole.
  if (!call_.memory().WriteU32(address, value)) {
    Fail(std::string(what) + " at " + GuestHex(address) + ", where it cannot write a word");
  }
}

}  // namespace fw::emulator

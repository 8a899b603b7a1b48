// Text conversions for the host side (the simulated device, the runner, the tests): UTF-8 and
// Latin-1, UTF-16LE bytes and message escaping, beside platform/utf8.h, which ships.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"
#include "platform/wide_text.h"

namespace fw {

// ASCII text as wide text.
std::u16string Widen(std::string_view ascii);
// UTF-8 to UTF-16; each invalid byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Decodes one whole UTF-8 sequence (the form for host code); nullopt when it is not well-formed (a
// bad continuation byte, an overlong form, a surrogate, or a value past U+10FFFF).
std::optional<std::uint32_t> DecodeUtf8Sequence(std::string_view sequence);
// Outside text quoted in a one-line message: control bytes and bytes that are not UTF-8 are
// shown as \xNN, so the message stays one line a terminal can show.
std::string EscapeForMessage(std::string_view text);
// Latin-1 (8-bit) text to UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// Whether text holds half of a surrogate pair alone: UTF-8 (registry.reg, a host file name)
// cannot spell it.
bool HasLoneSurrogate(std::u16string_view text);
// Wide text as the device stores it in files: UTF-16LE, no byte-order mark, no terminator.
std::vector<std::uint8_t> Utf16Le(std::u16string_view text);

}  // namespace fw

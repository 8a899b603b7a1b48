// UTF-8 as the console's bytes carry it: sequence lengths, decoding one sequence, encoding.
#pragma once

#include <string>

#include "platform/portable.h"
#include "platform/wide_text.h"

namespace fw {

// The length of the sequence a UTF-8 lead byte announces (1 to 4); 0 for a byte that leads none.
size_t Utf8SequenceLength(unsigned char lead);
// Decodes one whole UTF-8 sequence of length bytes into *codePoint; false, with *codePoint
// untouched, when it is not well-formed (a bad continuation byte, an overlong form, a
// surrogate, or a value past U+10FFFF).
bool DecodeUtf8Sequence(const char* sequence, size_t length, uint32_t* codePoint);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(TextView text);

}  // namespace fw

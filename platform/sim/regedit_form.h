// The forms of registry.reg: REGEDIT4 in UTF-8, or the registry editor's version 5 export in
// UTF-16LE with its byte-order mark and CR LF lines; read either, write back the one read.
#pragma once

#include <string>
#include <string_view>

#include "platform/host/expected.h"

namespace fw::sim {

inline constexpr std::string_view REGEDIT5_HEADER = "Windows Registry Editor Version 5.00";

struct RegeditForm {
  bool version5 = false;  // the header "Windows Registry Editor Version 5.00", else "REGEDIT4"
  bool utf16 = false;     // UTF-16LE after the byte-order mark FF FE, else UTF-8
  bool crlf = false;      // lines end in CR LF, else in LF
  bool operator==(const RegeditForm&) const = default;
};

// The file's text as UTF-8, and the form it is in (from its byte-order mark, its header and its
// first line's end); what is wrong for UTF-16 text cut in the middle of a character.
Expected<std::string> DecodeRegedit(std::string_view bytes, RegeditForm* form);

// A REGEDIT4 text in UTF-8 with LF lines, as the writer makes it, put into form.
std::string EncodeRegedit(std::string_view regedit4, const RegeditForm& form);

}  // namespace fw::sim

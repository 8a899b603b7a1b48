// The updater's refusal and failure messages, each with its reason and its meaning.
#include "tools/refusal_reasons.h"

#include <array>

namespace fw::tools {
namespace {

// The messages as the device program prints them (core/, device/, flash/). A refusal prints one
// of them; programming may print several (a write retried, then its check), so the final causes
// come before the ones a retry may have mended, and the whole image's check comes last.
constexpr std::array<UpdaterReason, 18> REASONS{{
    {"The firmware version is incorrect!", "wrong-model",
     "the device's model identifier (SysObjectID under "
     "SYSTEM\\CurrentControlSet\\Services\\SNMP\\RFC1156Agent) is not one this payload is for"},
    {"The update program is damaged: ", "damaged-program",
     "a payload entry of the update program does not match its recorded checksum: the program "
     "was damaged on its way to the device; copy it again"},
    {"FindResource failed", "payload-entry", "the update program lacks one of its payload entries"},
    {"SizeofResource failed", "payload-entry",
     "the update program lacks one of its payload entries"},
    {"LoadResource failed", "payload-entry", "the update program lacks one of its payload entries"},
    {"Write file ", "drivers", "a flash driver file could not be written to the device"},
    {"Missing \\norfmd", "drivers", "a flash driver could not be loaded"},
    {"No NOR1 device!!!", "no-device",
     "the flash device NOR1: did not open once its driver was "
     "loaded"},
    {"No NOR2 device!!!", "no-device",
     "the flash device NOR2: did not open once its driver was "
     "loaded"},
    {"Cannot read the flash geometry!!!", "geometry",
     "the flash driver did not give the chips' geometry"},
    {"The flash geometry does not fit the image layout!!!", "geometry",
     "the chips' geometry does not fit the image layout this program writes"},
    {"Firmware is too large!!!", "too-large", "the image is larger than the two flash chips hold"},
    {"Out of memory!!!", "out-of-memory", "the device had no memory for the image's buffers"},
    {"Erase fail at Flash ", "erase-failed",
     "a block of a flash chip could not be erased: the chips hold no whole image"},
    {" Read Error: ", "read-failed",
     "a sector of a flash chip could not be read back, so the image written is not verified"},
    {" Verify Error: ", "verify-failed",
     "a sector of a flash chip read back differs from the image: the chips hold no whole image"},
    {" Write Error: ", "write-failed",
     "a sector of a flash chip could not be written: the chips hold no whole image"},
    {"Firmware verification failed!!!", "verify-failed",
     "the chips do not hold the whole image read back as written"},
}};

}  // namespace

std::optional<UpdaterReason> ReasonInTranscript(std::string_view transcript) {
  for (const UpdaterReason& row : REASONS) {
    if (transcript.find(row.message) != std::string_view::npos) return row;
  }
  return std::nullopt;
}

}  // namespace fw::tools

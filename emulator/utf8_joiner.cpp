// UTF-8 joined across writes.
#include "emulator/utf8_joiner.h"

#include "platform/host/text.h"

namespace fw::emulator {
namespace {

// How many bytes the sequence a lead byte starts takes; 1 for anything else.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

// Where the text stops being whole: at the lead byte of a sequence whose last bytes are to come.
std::size_t WholeLength(const std::string& bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation: look further back for its lead
    return SequenceLength(byte) > back ? size - back : size;
  }
  return size;
}

}  // namespace

std::u16string Utf8Joiner::Take(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t whole = WholeLength(pending_);
  if (whole == 0) return {};
  std::u16string text = Utf8ToUtf16(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return text;
}

std::u16string Utf8Joiner::Finish() {
  std::u16string text = Utf8ToUtf16(pending_);
  pending_.clear();
  return text;
}

}  // namespace fw::emulator

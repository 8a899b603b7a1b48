// The process's console through the core library, with a byte-stream fallback.
#include "platform/wince/console_streams.h"

#include <windows.h>

#include <string>

#include "platform/host/text.h"

namespace fw::wince {
namespace {

void WriteBytes(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;  // A closed output has no one to tell.
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace

void ConsoleStreams::Write(std::u16string_view text) {
  if (text.empty()) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  // The console takes UTF-16 as it stands; a redirected output gets the text as UTF-8.
  if (WriteConsoleW(out, reinterpret_cast<const wchar_t*>(text.data()),
                    static_cast<DWORD>(text.size()), &written, nullptr)) {
    return;
  }
  WriteBytes(out, Utf16ToUtf8(text));
}

void ConsoleStreams::Write(std::string_view text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide.push_back(static_cast<unsigned char>(c));
  Write(wide);
}

int ConsoleStreams::NextByte() {
  if (inputEnded_) return -1;
  unsigned char b = 0;
  DWORD read = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), &b, 1, &read, nullptr) || read == 0) {
    inputEnded_ = true;
    return -1;
  }
  return b;
}

bool ConsoleStreams::ReadWide() {
  wchar_t buffer[256];
  DWORD read = 0;
  if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), buffer, 256, &read, nullptr)) {
    inputIsStream_ = true;
    return false;
  }
  if (read == 0) inputEnded_ = true;
  for (DWORD i = 0; i < read; ++i) pending_.push_back(static_cast<char16_t>(buffer[i]));
  return true;
}

std::int32_t ConsoleStreams::ReadChar() {
  if (pending_.empty() && !inputIsStream_ && !inputEnded_) ReadWide();
  if (!pending_.empty()) {
    const char16_t unit = pending_.front();
    pending_.pop_front();
    return unit;
  }
  if (!inputIsStream_) return -1;
  return stream_.ReadUnit([this] { return NextByte(); });
}

}  // namespace fw::wince

// The C runtime's standard output and input on pipes for one test: the descriptor under the stream
// is replaced, as a redirection of the program's own would be, and put back afterwards.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace fw::wince {

// Everything that print writes to standard output, as bytes. The pipe's descriptor starts in
// text mode, as a new process's does, and nothing is flushed here: what the console does not do
// itself (binary mode, a flush after each print) shows.
template <typename Print>
std::string CapturedOutput(Print print) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 1 << 16)) return "(no pipe)";
  fflush(stdout);
  const int saved = _dup(1);
  const int pipe = _open_osfhandle(reinterpret_cast<std::intptr_t>(write), _O_TEXT);
  _dup2(pipe, 1);
  _close(pipe);
  print();
  _dup2(saved, 1);  // closes the pipe's last writer
  _close(saved);
  std::string bytes;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  CloseHandle(read);
  return bytes;
}

// Standard input from bytes that then end, while the object lives; in text mode to begin with.
class InputFrom {
 public:
  explicit InputFrom(std::string_view bytes) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 1 << 16)) return;
    DWORD n = 0;
    WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
    CloseHandle(write);
    saved_ = _dup(0);
    const int pipe = _open_osfhandle(reinterpret_cast<std::intptr_t>(read), _O_TEXT);
    _dup2(pipe, 0);
    _close(pipe);
    clearerr(stdin);
  }
  ~InputFrom() {
    // What the test left unread does not reach the next one.
    while (fgetc(stdin) != EOF) {
    }
    if (saved_ >= 0) {
      _dup2(saved_, 0);
      _close(saved_);
    }
    clearerr(stdin);
  }
  InputFrom(const InputFrom&) = delete;
  InputFrom& operator=(const InputFrom&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace fw::wince

// A program for the process tests under Wine: runs a little while, notes its start in the
// double's event log when there is one, and exits with the number its command line ends with.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain() {
  const std::wstring line = GetCommandLineW();
  const std::size_t last = line.find_last_of(L" \t");
  const std::wstring code = last == std::wstring::npos ? line : line.substr(last + 1);
  wchar_t dir[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"FW_DOUBLE_DIR", dir, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    const std::wstring path = std::wstring(dir) + L"\\events.txt";
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const std::string text = "started " + std::string(line.begin(), line.end()) + "\n";
      DWORD written = 0;
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(file);
    }
  }
  Sleep(300);  // long enough to be seen running
  return static_cast<int>(std::wcstoul(code.c_str(), nullptr, 10));
}

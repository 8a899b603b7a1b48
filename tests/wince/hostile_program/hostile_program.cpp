// A program of hostile cases for the runner's tests, never for a device: its command line names
// one thing a program given to run --program may do, which must end with its line and touch no
// host memory, device part or host resource it should not.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const DWORD WRITE_SECTOR = 256;
const DWORD READ_SECTOR = 260;
const DWORD CLAIM_FLASH = 8000;
// Where the runner lays out the process (the ends of its regions).
char* const HEAP_LAST_BYTE = reinterpret_cast<char*>(0x2FFFFFFF);
char* const STDIO_LAST_BYTE = reinterpret_cast<char*>(0x7FFE0FFF);
char* const STACK_TOP_SECTOR = reinterpret_cast<char*>(0x40000000 - 512);
char* const HEAP_START = reinterpret_cast<char*>(0x20000000);

// Read-only data a sector read must not write.
const char READ_ONLY[512] = {1};

bool Is(const wchar_t* line, const wchar_t* name) {
  if (line == NULL) return false;
  while (*name != L'\0' && *line == *name) {
    ++line;
    ++name;
  }
  return *name == L'\0' && *line == L'\0';
}

HANDLE OpenFlash1() {
  return CreateFileW(L"NOR1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
}

// Sector 0 of flash 1 read into place: a size argument of 0.
int ReadSectorInto(char* place) {
  const HANDLE flash = OpenFlash1();
  if (flash == INVALID_HANDLE_VALUE) return 10;
  return DeviceIoControl(flash, READ_SECTOR, NULL, 0, place, 0, NULL, NULL) ? 0 : 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR line, int) {
  if (Is(line, L"read-heap-end")) return ReadSectorInto(HEAP_LAST_BYTE);
  if (Is(line, L"read-stdio-end")) return ReadSectorInto(STDIO_LAST_BYTE);
  if (Is(line, L"read-rdata")) return ReadSectorInto(const_cast<char*>(READ_ONLY));
  if (Is(line, L"write-stack-top")) {
    // A whole sector in the stack's top 512 bytes, its number 4096 larger than the room there.
    const HANDLE flash = OpenFlash1();
    if (flash == INVALID_HANDLE_VALUE) return 10;
    return DeviceIoControl(flash, WRITE_SECTOR, STACK_TOP_SECTOR, 4096, NULL, 0, NULL, NULL) ? 0
                                                                                             : 1;
  }
  if (Is(line, L"claim-twice")) {
    const HANDLE flash = OpenFlash1();
    if (flash == INVALID_HANDLE_VALUE) return 10;
    DeviceIoControl(flash, CLAIM_FLASH, NULL, 0, NULL, 0, NULL, NULL);
    DeviceIoControl(flash, CLAIM_FLASH, NULL, 0, NULL, 0, NULL, NULL);
    return 0;
  }
  if (Is(line, L"registry-2mib")) {
    HKEY key = NULL;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Hostile", 0, NULL, 0, 0, NULL, &key,
                        &disposition) != ERROR_SUCCESS) {
      return 10;
    }
    // The heap's first 2 MiB, as they are: mapped, and zero.
    const LONG status =
        RegSetValueExW(key, L"big", 0, REG_BINARY, reinterpret_cast<BYTE*>(HEAP_START), 2 << 20);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 1;
  }
  if (Is(line, L"open-files")) {
    // Files opened and never closed, far more than the host's descriptors, then one registry
    // change that the save must keep.
    wchar_t name[] = L"\\NANDFlash\\h00000";
    for (int i = 0; i < 20000; ++i) {
      for (int digit = 0, n = i; digit < 5; ++digit, n /= 10) {
        name[16 - digit] = static_cast<wchar_t>(L'0' + n % 10);
      }
      CreateFileW(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    }
    HKEY key = NULL;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Hostile", 0, NULL, 0, 0, NULL, &key,
                        &disposition) != ERROR_SUCCESS) {
      return 10;
    }
    const DWORD one = 1;
    RegSetValueExW(key, L"kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    return 0;
  }
  if (Is(line, L"print-4mib")) {
    // Four mebibytes of a heap block, filled, printed in one call.
    char* const block = static_cast<char*>(malloc(4 << 20));
    if (block == NULL) return 10;
    memset(block, 'x', 4 << 20);
    return fwrite(block, 1, 4 << 20, stdout) == 4u << 20 ? 0 : 1;
  }
  if (Is(line, L"sleep-loop")) {
    for (;;) Sleep(1);
  }
  return 20;
}

// The one interface through which the updater reaches the operating system.
#pragma once

#include <stddef.h>

#include "platform/portable.h"
#include "platform/wide_text.h"

namespace fw {

// A file, device, store or process handle. INVALID_HANDLE marks a failed open.
typedef intptr_t Handle;
const Handle INVALID_HANDLE = -1;

// A registry key. ROOT_LOCAL_MACHINE is the only root the updater uses.
typedef uintptr_t RegKey;
const RegKey ROOT_LOCAL_MACHINE = 0x80000002u;

// Registry status: 0 is success, anything else a failure.
typedef int32_t RegStatus;
const RegStatus REG_SUCCESS = 0;
const RegStatus REG_ERROR_FILE_NOT_FOUND = 2;
const RegStatus REG_ERROR_ACCESS_DENIED = 5;
const RegStatus REG_ERROR_INVALID_HANDLE = 6;
const RegStatus REG_ERROR_INVALID_PARAMETER = 87;
const RegStatus REG_ERROR_MORE_DATA = 234;
const RegStatus REG_ERROR_NO_MORE_ITEMS = 259;

// Registry value types.
const uint32_t REG_TYPE_TEXT = 1;
const uint32_t REG_TYPE_BINARY = 3;
const uint32_t REG_TYPE_NUMBER = 4;
const uint32_t REG_TYPE_MULTI_TEXT = 7;

// OpenFileOrDevice arguments.
const uint32_t ACCESS_READ = 0x80000000u;
const uint32_t ACCESS_WRITE = 0x40000000u;
const uint32_t SHARE_NONE = 0;
const uint32_t CREATION_ALWAYS = 2;
const uint32_t CREATION_OPEN_EXISTING = 3;
const uint32_t ATTRIBUTE_NONE = 0;
const uint32_t ATTRIBUTE_HIDDEN = 2;

// Processes.
const uint32_t PROCESS_NEW_CONSOLE = 0x10;
const uint32_t EXIT_CODE_STILL_ACTIVE = 259;

// Device search kind: by device name.
const uint32_t DEVICE_SEARCH_BY_NAME = 1;

// What ConsoleReadChar answers once the console has no more input.
const int32_t CONSOLE_END_OF_INPUT = -1;

// How the platform describes one loaded device during a device search (1584 bytes).
struct DeviceInfoRecord {
  uint32_t size;
  uint32_t device;
  uint32_t parent;
  WideChar legacyName[6];
  WideChar keyPath[260];
  WideChar deviceName[260];
  WideChar busName[260];
};
const uint32_t DEVICE_INFO_RECORD_SIZE = 1584;
FW_STATIC_ASSERT(sizeof(DeviceInfoRecord) == DEVICE_INFO_RECORD_SIZE, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, device) == 4, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, parent) == 8, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, legacyName) == 12, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, keyPath) == 24, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, deviceName) == 544, "the device's record layout");
FW_STATIC_ASSERT(offsetof(DeviceInfoRecord, busName) == 1064, "the device's record layout");

// Every call comes from the process's one thread. Paths use backslashes; registry paths are
// relative to the root key given.
class Platform {
 public:
  virtual ~Platform() {}  // NOLINT(modernize-use-equals-default): C++03

  // --- Registry ---
  // Opens root\path. Nonzero status on failure; *key is untouched then.
  virtual RegStatus OpenRegistryKey(RegKey root, TextView path, RegKey* key) = 0;
  // Creates parent\subkey, or opens it when it exists. Nonzero status on failure.
  virtual RegStatus CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) = 0;
  // Reads a value. *byteCount is the capacity in, the bytes stored out. A value larger than the
  // capacity fails (REG_ERROR_MORE_DATA) and stores nothing. type may be null.
  virtual RegStatus QueryRegistryValue(RegKey key, TextView name, uint32_t* type, void* data,
                                       uint32_t* byteCount) = 0;
  // Sets a value of the given type from byteCount bytes. Nonzero status on failure.
  virtual RegStatus SetRegistryValue(RegKey key, TextView name, uint32_t type, const void* data,
                                     uint32_t byteCount) = 0;
  // Reads the value at index (0 upward, in the key's order). *nameChars is the name capacity in
  // characters (terminator included) in, the name's length out; *byteCount as for a query.
  // Nonzero status past the last value or when name or data do not fit.
  virtual RegStatus EnumerateRegistryValue(RegKey key, uint32_t index, WideChar* name,
                                           uint32_t* nameChars, uint32_t* type, void* data,
                                           uint32_t* byteCount) = 0;
  // Deletes parent\subkey with everything below it. Nonzero status on failure.
  virtual RegStatus DeleteRegistryKey(RegKey parent, TextView subkey) = 0;
  // Puts the key's changes on persistent storage. Nonzero status on failure.
  virtual RegStatus FlushRegistryKey(RegKey key) = 0;
  virtual RegStatus CloseRegistryKey(RegKey key) = 0;

  // --- Device manager ---
  // Starts a walk over the loaded devices and fills record (whose size field the caller set)
  // with the first one. 0 when there is no search (no device, or a bad record).
  virtual Handle BeginDeviceSearch(uint32_t kind, TextView pattern, DeviceInfoRecord* record) = 0;
  // Fills record with the next device of the walk; 0 at the end.
  virtual int32_t NextDeviceInSearch(Handle search, DeviceInfoRecord* record) = 0;
  // Ends a walk that BeginDeviceSearch began, at its end or before it. 0 on failure.
  virtual int32_t EndDeviceSearch(Handle search) = 0;
  // Unloads a loaded device by its device handle. 0 on failure.
  virtual int32_t UnloadDeviceDriver(uint32_t device) = 0;
  // Loads the driver described by the registry key path ("Dll", "Prefix", "Index") as device
  // Prefix + Index + ":". Returns its device handle, 0 on failure.
  virtual uint32_t LoadDeviceDriver(TextView keyPath, uint32_t parameter) = 0;

  // --- Storage manager ---
  // INVALID_HANDLE when there is no such store.
  virtual Handle OpenStorageStore(TextView name) = 0;
  // 0 on failure.
  virtual int32_t DismountStorageStore(Handle store) = 0;

  // --- Files and stream devices ---
  // Opens a file or a device name such as "NOR1:". INVALID_HANDLE on failure.
  virtual Handle OpenFileOrDevice(TextView name, uint32_t access, uint32_t share, uint32_t creation,
                                  uint32_t attributes) = 0;
  // Writes count bytes; *written receives the count actually written. 0 on failure.
  virtual int32_t WriteToFile(Handle file, const void* bytes, uint32_t count,
                              uint32_t* written) = 0;
  // Puts what was written to the file on its storage. 0 on failure.
  virtual int32_t FlushFile(Handle file) = 0;
  // 0 on failure.
  virtual int32_t RemoveFile(TextView path) = 0;
  // Moves the file at existingPath to newPath, where no file may be. 0 on failure; the file
  // stays where it was then.
  virtual int32_t RenameFile(TextView existingPath, TextView newPath) = 0;
  // Closes a file, device, store or process handle. 0 on failure.
  virtual int32_t CloseObject(Handle object) = 0;
  // One device control request. Nonzero on success, 0 on failure. returned may be null.
  virtual int32_t ControlDevice(Handle device, uint32_t code, const void* in, uint32_t inSize,
                                void* out, uint32_t outSize, uint32_t* returned) = 0;

  // --- Console ---
  // Wide text, printed as it stands (formatting is done before, by the caller).
  virtual void ConsolePrint(TextView text) = 0;
  // 8-bit text (Latin-1).
  virtual void ConsolePrint(ByteTextView text) = 0;
  // The next input character, or CONSOLE_END_OF_INPUT.
  virtual int32_t ConsoleReadChar() = 0;

  // --- Processes and time ---
  // Starts a program. Nonzero on success with *process set; 0 on failure.
  virtual int32_t StartProgram(TextView path, TextView commandLine, uint32_t creationFlags,
                               Handle* process) = 0;
  // Reads a process's exit code (EXIT_CODE_STILL_ACTIVE while it runs). 0 on failure.
  virtual int32_t QueryExitCode(Handle process, uint32_t* exitCode) = 0;
  virtual void Pause(uint32_t milliseconds) = 0;
};

}  // namespace fw

// The Platform interface on the Windows CE 6.0 core library.
#pragma once

#include "platform/platform.h"
#include "platform/wince/console_streams.h"

namespace fw {
namespace wince {

class WinCePlatform FW_FINAL : public Platform {
 public:
  WinCePlatform() {}

  RegStatus OpenRegistryKey(RegKey root, TextView path, RegKey* key) FW_OVERRIDE;
  RegStatus CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) FW_OVERRIDE;
  RegStatus QueryRegistryValue(RegKey key, TextView name, uint32_t* type, void* data,
                               uint32_t* byteCount) FW_OVERRIDE;
  RegStatus SetRegistryValue(RegKey key, TextView name, uint32_t type, const void* data,
                             uint32_t byteCount) FW_OVERRIDE;
  RegStatus EnumerateRegistryValue(RegKey key, uint32_t index, WideChar* name, uint32_t* nameChars,
                                   uint32_t* type, void* data, uint32_t* byteCount) FW_OVERRIDE;
  RegStatus DeleteRegistryKey(RegKey parent, TextView subkey) FW_OVERRIDE;
  RegStatus FlushRegistryKey(RegKey key) FW_OVERRIDE;
  RegStatus CloseRegistryKey(RegKey key) FW_OVERRIDE;

  Handle BeginDeviceSearch(uint32_t kind, TextView pattern, DeviceInfoRecord* record) FW_OVERRIDE;
  int32_t NextDeviceInSearch(Handle search, DeviceInfoRecord* record) FW_OVERRIDE;
  int32_t EndDeviceSearch(Handle search) FW_OVERRIDE;
  int32_t UnloadDeviceDriver(uint32_t device) FW_OVERRIDE;
  uint32_t LoadDeviceDriver(TextView keyPath, uint32_t parameter) FW_OVERRIDE;

  Handle OpenStorageStore(TextView name) FW_OVERRIDE;
  int32_t DismountStorageStore(Handle store) FW_OVERRIDE;

  Handle OpenFileOrDevice(TextView name, uint32_t access, uint32_t share, uint32_t creation,
                          uint32_t attributes) FW_OVERRIDE;
  int32_t WriteToFile(Handle file, const void* bytes, uint32_t count,
                      uint32_t* written) FW_OVERRIDE;
  int32_t FlushFile(Handle file) FW_OVERRIDE;
  int32_t RemoveFile(TextView path) FW_OVERRIDE;
  int32_t RenameFile(TextView existingPath, TextView newPath) FW_OVERRIDE;
  int32_t CloseObject(Handle object) FW_OVERRIDE;
  int32_t ControlDevice(Handle device, uint32_t code, const void* in, uint32_t inSize, void* out,
                        uint32_t outSize, uint32_t* returned) FW_OVERRIDE;

  void ConsolePrint(TextView text) FW_OVERRIDE;
  void ConsolePrint(ByteTextView text) FW_OVERRIDE;
  int32_t ConsoleReadChar() FW_OVERRIDE;

  int32_t StartProgram(TextView path, TextView commandLine, uint32_t creationFlags,
                       Handle* process) FW_OVERRIDE;
  int32_t QueryExitCode(Handle process, uint32_t* exitCode) FW_OVERRIDE;
  void Pause(uint32_t milliseconds) FW_OVERRIDE;

 private:
  ConsoleStreams console_;
};

}  // namespace wince
}  // namespace fw

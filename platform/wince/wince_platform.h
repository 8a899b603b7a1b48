// The Platform interface on the Windows CE 6.0 core library.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "platform/wince/console_streams.h"

namespace fw::wince {

class WinCePlatform final : public Platform {
 public:
  WinCePlatform() = default;

  RegStatus OpenRegistryKey(RegKey root, std::u16string_view path, RegKey* key) override;
  RegStatus CreateRegistryKey(RegKey parent, std::u16string_view subkey, RegKey* key) override;
  RegStatus QueryRegistryValue(RegKey key, std::u16string_view name, std::uint32_t* type,
                               void* data, std::uint32_t* byteCount) override;
  RegStatus SetRegistryValue(RegKey key, std::u16string_view name, std::uint32_t type,
                             const void* data, std::uint32_t byteCount) override;
  RegStatus EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* nameChars, std::uint32_t* type, void* data,
                                   std::uint32_t* byteCount) override;
  RegStatus DeleteRegistryKey(RegKey parent, std::u16string_view subkey) override;
  RegStatus FlushRegistryKey(RegKey key) override;
  RegStatus CloseRegistryKey(RegKey key) override;

  Handle BeginDeviceSearch(std::uint32_t kind, std::u16string_view pattern,
                           DeviceInfoRecord* record) override;
  std::int32_t NextDeviceInSearch(Handle search, DeviceInfoRecord* record) override;
  std::int32_t EndDeviceSearch(Handle search) override;
  std::int32_t UnloadDeviceDriver(std::uint32_t device) override;
  std::uint32_t LoadDeviceDriver(std::u16string_view keyPath, std::uint32_t parameter) override;

  Handle OpenStorageStore(std::u16string_view name) override;
  std::int32_t DismountStorageStore(Handle store) override;

  Handle OpenFileOrDevice(std::u16string_view name, std::uint32_t access, std::uint32_t share,
                          std::uint32_t creation, std::uint32_t attributes) override;
  std::int32_t WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                           std::uint32_t* written) override;
  std::int32_t RemoveFile(std::u16string_view path) override;
  std::int32_t CloseObject(Handle object) override;
  std::int32_t ControlDevice(Handle device, std::uint32_t code, const void* in,
                             std::uint32_t inSize, void* out, std::uint32_t outSize,
                             std::uint32_t* returned) override;

  void ConsolePrint(std::u16string_view text) override;
  void ConsolePrint(std::string_view text) override;
  std::int32_t ConsoleReadChar() override;

  std::int32_t StartProgram(std::u16string_view path, std::u16string_view commandLine,
                            std::uint32_t creationFlags, Handle* process) override;
  std::int32_t QueryExitCode(Handle process, std::uint32_t* exitCode) override;
  void Pause(std::uint32_t milliseconds) override;

 private:
  ConsoleStreams console_;
};

}  // namespace fw::wince

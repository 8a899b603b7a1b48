// A Platform that hands every call to another, for tests that change one call of a real device,
// and a Platform on which every call fails, for code that should reach only the one it overrides.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace fw::test {

// Override only the call a test is about; everything else reaches inner unchanged.
class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& inner) : inner_(&inner) {}

  RegStatus OpenRegistryKey(RegKey root, TextView path, RegKey* key) override {
    return inner_->OpenRegistryKey(root, path, key);
  }
  RegStatus CreateRegistryKey(RegKey parent, TextView subkey, RegKey* key) override {
    return inner_->CreateRegistryKey(parent, subkey, key);
  }
  RegStatus QueryRegistryValue(RegKey key, TextView name, std::uint32_t* type, void* data,
                               std::uint32_t* byteCount) override {
    return inner_->QueryRegistryValue(key, name, type, data, byteCount);
  }
  RegStatus SetRegistryValue(RegKey key, TextView name, std::uint32_t type, const void* data,
                             std::uint32_t byteCount) override {
    return inner_->SetRegistryValue(key, name, type, data, byteCount);
  }
  RegStatus EnumerateRegistryValue(RegKey key, std::uint32_t index, char16_t* name,
                                   std::uint32_t* nameChars, std::uint32_t* type, void* data,
                                   std::uint32_t* byteCount) override {
    return inner_->EnumerateRegistryValue(key, index, name, nameChars, type, data, byteCount);
  }
  RegStatus DeleteRegistryKey(RegKey parent, TextView subkey) override {
    return inner_->DeleteRegistryKey(parent, subkey);
  }
  RegStatus FlushRegistryKey(RegKey key) override { return inner_->FlushRegistryKey(key); }
  RegStatus CloseRegistryKey(RegKey key) override { return inner_->CloseRegistryKey(key); }
  Handle BeginDeviceSearch(std::uint32_t kind, TextView pattern,
                           DeviceInfoRecord* record) override {
    return inner_->BeginDeviceSearch(kind, pattern, record);
  }
  std::int32_t NextDeviceInSearch(Handle search, DeviceInfoRecord* record) override {
    return inner_->NextDeviceInSearch(search, record);
  }
  std::int32_t EndDeviceSearch(Handle search) override { return inner_->EndDeviceSearch(search); }
  std::int32_t UnloadDeviceDriver(std::uint32_t device) override {
    return inner_->UnloadDeviceDriver(device);
  }
  std::uint32_t LoadDeviceDriver(TextView keyPath, std::uint32_t parameter) override {
    return inner_->LoadDeviceDriver(keyPath, parameter);
  }
  Handle OpenStorageStore(TextView name) override { return inner_->OpenStorageStore(name); }
  std::int32_t DismountStorageStore(Handle store) override {
    return inner_->DismountStorageStore(store);
  }
  Handle OpenFileOrDevice(TextView name, std::uint32_t access, std::uint32_t share,
                          std::uint32_t creation, std::uint32_t attributes) override {
    return inner_->OpenFileOrDevice(name, access, share, creation, attributes);
  }
  std::int32_t WriteToFile(Handle file, const void* bytes, std::uint32_t count,
                           std::uint32_t* written) override {
    return inner_->WriteToFile(file, bytes, count, written);
  }
  std::int32_t FlushFile(Handle file) override { return inner_->FlushFile(file); }
  std::int32_t RemoveFile(TextView path) override { return inner_->RemoveFile(path); }
  std::int32_t RenameFile(TextView existingPath, TextView newPath) override {
    return inner_->RenameFile(existingPath, newPath);
  }
  std::int32_t CloseObject(Handle object) override { return inner_->CloseObject(object); }
  std::int32_t ControlDevice(Handle device, std::uint32_t code, const void* in,
                             std::uint32_t inSize, void* out, std::uint32_t outSize,
                             std::uint32_t* returned) override {
    return inner_->ControlDevice(device, code, in, inSize, out, outSize, returned);
  }
  void ConsolePrint(TextView text) override { inner_->ConsolePrint(text); }
  void ConsolePrint(ByteTextView text) override { inner_->ConsolePrint(text); }
  std::int32_t ConsoleReadChar() override { return inner_->ConsoleReadChar(); }
  std::int32_t StartProgram(TextView path, TextView commandLine, std::uint32_t creationFlags,
                            Handle* process) override {
    return inner_->StartProgram(path, commandLine, creationFlags, process);
  }
  std::int32_t QueryExitCode(Handle process, std::uint32_t* exitCode) override {
    return inner_->QueryExitCode(process, exitCode);
  }
  void Pause(std::uint32_t milliseconds) override { inner_->Pause(milliseconds); }

 protected:
  // Every later call reaches inner instead (a process that ends reaches nothing any more).
  void Retarget(Platform& inner) { inner_ = &inner; }

 private:
  Platform* inner_;
};

// Every call fails with the answer its contract gives for failure; the console shows nothing and
// its input is at its end. Nothing is changed, so nothing needs closing.
class FailingPlatform final : public Platform {
 public:
  RegStatus OpenRegistryKey(RegKey, TextView, RegKey*) override { return REG_ERROR_FILE_NOT_FOUND; }
  RegStatus CreateRegistryKey(RegKey, TextView, RegKey*) override {
    return REG_ERROR_ACCESS_DENIED;
  }
  RegStatus QueryRegistryValue(RegKey, TextView, std::uint32_t*, void*, std::uint32_t*) override {
    return REG_ERROR_INVALID_HANDLE;
  }
  RegStatus SetRegistryValue(RegKey, TextView, std::uint32_t, const void*, std::uint32_t) override {
    return REG_ERROR_INVALID_HANDLE;
  }
  RegStatus EnumerateRegistryValue(RegKey, std::uint32_t, char16_t*, std::uint32_t*, std::uint32_t*,
                                   void*, std::uint32_t*) override {
    return REG_ERROR_INVALID_HANDLE;
  }
  RegStatus DeleteRegistryKey(RegKey, TextView) override { return REG_ERROR_INVALID_HANDLE; }
  RegStatus FlushRegistryKey(RegKey) override { return REG_ERROR_INVALID_HANDLE; }
  RegStatus CloseRegistryKey(RegKey) override { return REG_ERROR_INVALID_HANDLE; }
  Handle BeginDeviceSearch(std::uint32_t, TextView, DeviceInfoRecord*) override { return 0; }
  std::int32_t NextDeviceInSearch(Handle, DeviceInfoRecord*) override { return 0; }
  std::int32_t EndDeviceSearch(Handle) override { return 0; }
  std::int32_t UnloadDeviceDriver(std::uint32_t) override { return 0; }
  std::uint32_t LoadDeviceDriver(TextView, std::uint32_t) override { return 0; }
  Handle OpenStorageStore(TextView) override { return INVALID_HANDLE; }
  std::int32_t DismountStorageStore(Handle) override { return 0; }
  Handle OpenFileOrDevice(TextView, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) override {
    return INVALID_HANDLE;
  }
  std::int32_t WriteToFile(Handle, const void*, std::uint32_t, std::uint32_t* written) override {
    if (written != nullptr) *written = 0;
    return 0;
  }
  std::int32_t FlushFile(Handle) override { return 0; }
  std::int32_t RemoveFile(TextView) override { return 0; }
  std::int32_t RenameFile(TextView, TextView) override { return 0; }
  std::int32_t CloseObject(Handle) override { return 0; }
  std::int32_t ControlDevice(Handle, std::uint32_t, const void*, std::uint32_t, void*,
                             std::uint32_t, std::uint32_t* returned) override {
    if (returned != nullptr) *returned = 0;
    return 0;
  }
  void ConsolePrint(TextView) override {}
  void ConsolePrint(ByteTextView) override {}
  std::int32_t ConsoleReadChar() override { return CONSOLE_END_OF_INPUT; }
  std::int32_t StartProgram(TextView, TextView, std::uint32_t, Handle*) override { return 0; }
  std::int32_t QueryExitCode(Handle, std::uint32_t*) override { return 0; }
  void Pause(std::uint32_t) override {}
};

}  // namespace fw::test

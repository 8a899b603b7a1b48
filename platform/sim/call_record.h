// The record of the platform calls made on the simulated device, for tests and the trace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw::sim {

// One for each Platform operation; the 8-bit console print has its own.
enum class SimOp : std::uint8_t {
  OpenRegistryKey,
  CreateRegistryKey,
  QueryRegistryValue,
  SetRegistryValue,
  EnumerateRegistryValue,
  DeleteRegistryKey,
  FlushRegistryKey,
  CloseRegistryKey,
  BeginDeviceSearch,
  NextDeviceInSearch,
  EndDeviceSearch,
  UnloadDeviceDriver,
  LoadDeviceDriver,
  OpenStorageStore,
  DismountStorageStore,
  OpenFileOrDevice,
  WriteToFile,
  FlushFile,
  RemoveFile,
  RenameFile,
  CloseObject,
  ControlDevice,
  ConsolePrint,
  ConsolePrint8,  // ConsolePrint of 8-bit text
  ConsoleReadChar,
  StartProgram,
  QueryExitCode,
  Pause,
};

// The operation's name as the Platform spells it.
std::string_view OperationName(SimOp op);

// A buffer argument: whether one was passed, and the size or room passed with it.
struct BufferArg {
  bool given = false;
  std::uint32_t size = 0;
};

// One call: its arguments, its result and what it handed back.
struct SimCall {
  SimOp op = SimOp::Pause;
  // The key, file, device, search, store or process called on; the root key of OpenRegistryKey.
  std::int64_t object = 0;
  // The key path, subkey, value name, search pattern, driver key, store, file, device or program
  // name (UnloadDeviceDriver: the unloaded device's, when it was loaded); the text printed (8-bit
  // text widened character by character).
  std::u16string path;
  // ControlDevice: the request code. SetRegistryValue: the value type. BeginDeviceSearch: the
  // search kind. OpenFileOrDevice: the access. StartProgram: the creation flags.
  // LoadDeviceDriver: its parameter. EnumerateRegistryValue: the index. Pause: milliseconds.
  std::uint32_t code = 0;
  std::uint32_t share = 0;       // OpenFileOrDevice
  std::uint32_t creation = 0;    // OpenFileOrDevice
  std::uint32_t attributes = 0;  // OpenFileOrDevice
  std::u16string commandLine;    // StartProgram
  std::u16string newPath;        // RenameFile: where the file was to go (path: where it was)
  BufferArg in;                  // data passed in (SetRegistryValue, WriteToFile, ControlDevice)
  BufferArg out;                 // room for what comes back (values, device records, ControlDevice)
  BufferArg nameRoom;            // EnumerateRegistryValue: room for the name, in characters
  // ControlDevice: the block number an erase request (NOR or NAND) passed in its buffer.
  std::optional<std::uint32_t> inNumber;

  // The status, handle, or nonzero for success; ConsoleReadChar: the character read.
  std::int64_t result = 0;
  std::optional<std::int64_t> handleOut;  // the key opened or created, the process started
  std::optional<std::u16string> nameOut;  // the device found or loaded, the value enumerated
  std::optional<std::uint32_t> typeOut;   // a registry value's type
  std::optional<std::uint32_t> sizeOut;   // a registry value's size; the bytes written
  std::optional<std::uint32_t> exitCode;  // QueryExitCode
  bool searchStillOpen = false;           // BeginDeviceSearch refused: a search was open
  bool faulted = false;                   // an injected fault (or the power cut) answered
  bool poweredOff = false;                // the power was gone before the call: it did nothing
};

}  // namespace fw::sim

// Names of the recorded platform operations.
#include "platform/sim/call_record.h"

namespace fw::sim {

std::string_view OperationName(SimOp op) {
  switch (op) {
    case SimOp::OpenRegistryKey:
      return "OpenRegistryKey";
    case SimOp::CreateRegistryKey:
      return "CreateRegistryKey";
    case SimOp::QueryRegistryValue:
      return "QueryRegistryValue";
    case SimOp::SetRegistryValue:
      return "SetRegistryValue";
    case SimOp::EnumerateRegistryValue:
      return "EnumerateRegistryValue";
    case SimOp::DeleteRegistryKey:
      return "DeleteRegistryKey";
    case SimOp::FlushRegistryKey:
      return "FlushRegistryKey";
    case SimOp::CloseRegistryKey:
      return "CloseRegistryKey";
    case SimOp::BeginDeviceSearch:
      return "BeginDeviceSearch";
    case SimOp::NextDeviceInSearch:
      return "NextDeviceInSearch";
    case SimOp::EndDeviceSearch:
      return "EndDeviceSearch";
    case SimOp::UnloadDeviceDriver:
      return "UnloadDeviceDriver";
    case SimOp::LoadDeviceDriver:
      return "LoadDeviceDriver";
    case SimOp::OpenStorageStore:
      return "OpenStorageStore";
    case SimOp::DismountStorageStore:
      return "DismountStorageStore";
    case SimOp::OpenFileOrDevice:
      return "OpenFileOrDevice";
    case SimOp::WriteToFile:
      return "WriteToFile";
    case SimOp::FlushFile:
      return "FlushFile";
    case SimOp::RemoveFile:
      return "RemoveFile";
    case SimOp::RenameFile:
      return "RenameFile";
    case SimOp::CloseObject:
      return "CloseObject";
    case SimOp::ControlDevice:
      return "ControlDevice";
    case SimOp::ConsolePrint:
    case SimOp::ConsolePrint8:
      return "ConsolePrint";
    case SimOp::ConsoleReadChar:
      return "ConsoleReadChar";
    case SimOp::StartProgram:
      return "StartProgram";
    case SimOp::QueryExitCode:
      return "QueryExitCode";
    case SimOp::Pause:
      return "Pause";
  }
  return "?";
}

}  // namespace fw::sim

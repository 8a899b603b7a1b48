// The trace: one line of text for each recorded platform call, for people reading a run.
#include "platform/sim/trace_printer.h"

#include <cstdio>
#include <initializer_list>

#include "platform/bytes.h"
#include "platform/host/text.h"
#include "platform/platform.h"
#include "platform/sim/nor_flash.h"

namespace fw::sim {
namespace {

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += HEX_DIGITS[u >> 4];
      out += HEX_DIGITS[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
std::string Quote(std::u16string_view text) { return Quote(Utf16ToUtf8(text)); }
std::string Dec(std::int64_t n) { return std::to_string(n); }
std::string Hex(std::uint64_t n) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(n));
  return buffer;
}
std::string Bytes(const BufferArg& buffer) {
  return buffer.given ? "[" + std::to_string(buffer.size) + " bytes]" : "null";
}
std::string Buffer(const BufferArg& buffer) { return buffer.given ? "buf" : "null"; }

std::string Join(std::initializer_list<std::string> args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out += ", ";
    out += arg;
  }
  return out;
}

// ", type T", ", N bytes" after a registry value that was found.
std::string ValueShape(const SimCall& c) {
  std::string out;
  if (c.typeOut) out += ", type " + Dec(*c.typeOut);
  if (c.sizeOut) out += ", " + Dec(*c.sizeOut) + " bytes";
  return out;
}

// What follows the result: handles and names handed back, and why a call was refused.
std::string Answer(const SimCall& c) {
  switch (c.op) {
    case SimOp::OpenRegistryKey:
    case SimOp::CreateRegistryKey:
      return c.handleOut ? ", key " + Dec(*c.handleOut) : "";
    case SimOp::QueryRegistryValue:
      return ValueShape(c);
    case SimOp::EnumerateRegistryValue:
      return (c.nameOut ? ", " + Quote(*c.nameOut) : "") + ValueShape(c);
    case SimOp::BeginDeviceSearch:
      return (c.nameOut ? ", " + Quote(*c.nameOut) : "") +
             (c.searchStillOpen ? " (a search is still open)" : "");
    case SimOp::NextDeviceInSearch:
    case SimOp::LoadDeviceDriver:
      return c.nameOut ? ", " + Quote(*c.nameOut) : "";
    case SimOp::WriteToFile:
      return ", written " + Dec(c.sizeOut.value_or(0));
    case SimOp::StartProgram:
      return c.handleOut ? ", process " + Dec(*c.handleOut) : "";
    case SimOp::QueryExitCode:
      return c.exitCode ? ", exit code " + Dec(*c.exitCode) : "";
    default:
      return "";
  }
}

// The driver's request codes by name.
std::string_view RequestName(std::uint32_t code) {
  using namespace nor_request;
  switch (code) {
    case GET_SECTOR_SIZE:
      return "GET_SECTOR_SIZE";
    case GET_BLOCK_SIZE:
      return "GET_BLOCK_SIZE";
    case GET_BLOCK_COUNT:
      return "GET_BLOCK_COUNT";
    case ERASE_BLOCK:
      return "ERASE_BLOCK";
    case WRITE_SECTOR:
      return "WRITE_SECTOR";
    case READ_SECTOR:
      return "READ_SECTOR";
    case CLAIM_FLASH:
      return "CLAIM_FLASH";
    case ERASE_NAND_BLOCK:
      return "ERASE_NAND_BLOCK";
    case RESTART_DEVICE:
      return "RESTART_DEVICE";
    default:
      return "";
  }
}

// A flash request as a person names it: "ERASE_BLOCK block 6", "WRITE_SECTOR sector 1536"; the
// buffers only where they are not what the request takes.
std::string Request(const SimCall& c) {
  using namespace nor_request;
  const std::string_view name = RequestName(c.code);
  const std::string raw = Join({Buffer(c.in), Dec(c.in.size), Buffer(c.out), Dec(c.out.size)});
  if (name.empty()) return "code " + Dec(c.code) + ", " + raw;
  std::string out(name);
  switch (c.code) {
    case ERASE_BLOCK:
    case ERASE_NAND_BLOCK:
      if (c.inNumber && c.in.size == 4 && !c.out.given) return out + " block " + Dec(*c.inNumber);
      break;
    case WRITE_SECTOR:
      // The size argument of a sector request carries the sector number.
      if (c.in.given && !c.out.given) return out + " sector " + Dec(c.in.size);
      break;
    case READ_SECTOR:
      if (c.out.given && !c.in.given) return out + " sector " + Dec(c.out.size);
      break;
    case GET_SECTOR_SIZE:
    case GET_BLOCK_SIZE:
    case GET_BLOCK_COUNT:
      if (!c.in.given && c.out.given && c.out.size == 4) return out;
      break;
    default:
      if (!c.in.given && !c.out.given) return out;
      break;
  }
  return out + " (" + raw + ")";
}

}  // namespace

std::string TracePrinter::Key(std::int64_t key) const {
  if (key == static_cast<std::int64_t>(ROOT_LOCAL_MACHINE)) return "HKEY_LOCAL_MACHINE";
  const auto it = keys_.find(key);
  return it != keys_.end() ? "[" + it->second + "]" : "key " + Dec(key);
}

std::string TracePrinter::Object(std::int64_t handle) const {
  const auto it = objects_.find(handle);
  return it != objects_.end() ? it->second : "handle " + Dec(handle);
}

std::string TracePrinter::Device(const SimCall& c) const {
  const auto it = devices_.find(c.object);
  if (it != devices_.end()) return it->second;
  return c.path.empty() ? "device " + Dec(c.object) : Utf16ToUtf8(c.path);
}

std::string TracePrinter::Arguments(const SimCall& c) const {
  const std::int64_t object = c.object;
  switch (c.op) {
    case SimOp::OpenRegistryKey:
    case SimOp::CreateRegistryKey:
    case SimOp::DeleteRegistryKey:
      return Join({Key(object), Quote(c.path)});
    case SimOp::QueryRegistryValue:
      return Join({Key(object), Quote(c.path), Bytes(c.out)});
    case SimOp::SetRegistryValue:
      return Join({Key(object), Quote(c.path), "type " + Dec(c.code), Bytes(c.in)});
    case SimOp::EnumerateRegistryValue:
      return Join({Key(object), Dec(c.code),
                   c.nameRoom.given ? "[" + Dec(c.nameRoom.size) + " chars]" : "null",
                   Bytes(c.out)});
    case SimOp::BeginDeviceSearch:
      return Join({Dec(c.code), Quote(c.path), Bytes(c.out)});
    case SimOp::NextDeviceInSearch:
      return Join({Object(object), Bytes(c.out)});
    case SimOp::LoadDeviceDriver:
      return Join({Quote(c.path), Dec(c.code)});
    case SimOp::UnloadDeviceDriver:
      return Device(c);
    case SimOp::OpenStorageStore:
    case SimOp::RemoveFile:
    case SimOp::ConsolePrint:
      return Quote(c.path);
    case SimOp::ConsolePrint8:
      return "8-bit " + Quote(c.path);
    case SimOp::OpenFileOrDevice:
      return Join({Quote(c.path), Hex(c.code), Dec(c.share), Dec(c.creation), Dec(c.attributes)});
    case SimOp::WriteToFile:
      return Join({Object(object), Bytes(c.in)});
    case SimOp::RenameFile:
      return Join({Quote(c.path), Quote(c.newPath)});
    case SimOp::ControlDevice:
      return Join({Object(object), Request(c)});
    case SimOp::StartProgram:
      return Join({Quote(c.path), Quote(c.commandLine), Hex(c.code)});
    case SimOp::Pause:
      return Dec(c.code);
    case SimOp::ConsoleReadChar:
      return "";
    case SimOp::FlushRegistryKey:
    case SimOp::CloseRegistryKey:
      return Key(object);
    case SimOp::EndDeviceSearch:
    case SimOp::DismountStorageStore:
    case SimOp::FlushFile:
    case SimOp::CloseObject:
    case SimOp::QueryExitCode:
      return Object(object);
  }
  return "";
}

// Names for the handles a call hands out, and none for those it closes.
void TracePrinter::Learn(const SimCall& c) {
  switch (c.op) {
    case SimOp::OpenRegistryKey:
      if (c.handleOut) keys_[*c.handleOut] = Utf16ToUtf8(c.path);
      break;
    case SimOp::CreateRegistryKey:
      if (c.handleOut) {
        const auto parent = keys_.find(c.object);
        keys_[*c.handleOut] =
            (parent != keys_.end() ? parent->second + "\\" : "") + Utf16ToUtf8(c.path);
      }
      break;
    case SimOp::CloseRegistryKey:
      if (c.result == 0) keys_.erase(c.object);
      break;
    case SimOp::OpenFileOrDevice:
      if (c.result != -1) objects_[c.result] = Quote(c.path);
      break;
    case SimOp::OpenStorageStore:
      if (c.result != -1) objects_[c.result] = "store " + Quote(c.path);
      break;
    case SimOp::BeginDeviceSearch:
      if (c.result != -1) objects_[c.result] = "search " + Quote(c.path);
      break;
    case SimOp::StartProgram:
      if (c.handleOut) objects_[*c.handleOut] = "process " + Quote(c.path);
      break;
    case SimOp::CloseObject:
    case SimOp::EndDeviceSearch:
      if (c.result != 0) objects_.erase(c.object);
      break;
    case SimOp::LoadDeviceDriver:
      if (c.result != 0 && c.nameOut) devices_[c.result] = Utf16ToUtf8(*c.nameOut);
      break;
    case SimOp::UnloadDeviceDriver:
      if (c.result != 0) devices_.erase(c.object);
      break;
    default:
      break;
  }
}

std::string TracePrinter::Line(const SimCall& call) {
  std::string line(OperationName(call.op));
  line += '(';
  line += Arguments(call);
  line += ')';
  // The console prints and pauses answer nothing.
  if (call.op != SimOp::ConsolePrint && call.op != SimOp::ConsolePrint8 &&
      call.op != SimOp::Pause) {
    line += " = " + Dec(call.result) + Answer(call);
  }
  if (call.faulted) line += "  <- injected fault";
  if (call.poweredOff) line += "  (no power: did nothing)";
  Learn(call);
  return line;
}

}  // namespace fw::sim

// The trace: one line of text for each recorded platform call, for people reading a run.
#include "platform/sim/trace_printer.h"

#include <cstdio>
#include <initializer_list>

#include "platform/bytes.h"
#include "platform/text.h"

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

std::string Arguments(const SimCall& c) {
  const std::int64_t object = c.object;
  switch (c.op) {
    case SimOp::OpenRegistryKey:
      return Join({Hex(static_cast<std::uint64_t>(c.object)), Quote(c.path)});
    case SimOp::CreateRegistryKey:
    case SimOp::DeleteRegistryKey:
      return Join({Dec(object), Quote(c.path)});
    case SimOp::QueryRegistryValue:
      return Join({Dec(object), Quote(c.path), Bytes(c.out)});
    case SimOp::SetRegistryValue:
      return Join({Dec(object), Quote(c.path), Dec(c.code), Bytes(c.in), Dec(c.in.size)});
    case SimOp::EnumerateRegistryValue:
      return Join({Dec(object), Dec(c.code),
                   c.nameRoom.given ? "[" + Dec(c.nameRoom.size) + " chars]" : "null",
                   Bytes(c.out)});
    case SimOp::BeginDeviceSearch:
      return Join({Dec(c.code), Quote(c.path), Bytes(c.out)});
    case SimOp::NextDeviceInSearch:
      return Join({Dec(object), Bytes(c.out)});
    case SimOp::LoadDeviceDriver:
      return Join({Quote(c.path), Dec(c.code)});
    case SimOp::OpenStorageStore:
    case SimOp::RemoveFile:
    case SimOp::ConsolePrint:
      return Quote(c.path);
    case SimOp::ConsolePrint8:
      return "8-bit " + Quote(c.path);
    case SimOp::OpenFileOrDevice:
      return Join({Quote(c.path), Hex(c.code), Dec(c.share), Dec(c.creation), Dec(c.attributes)});
    case SimOp::WriteToFile:
      return Join({Dec(object), Bytes(c.in), Dec(c.in.size)});
    case SimOp::ControlDevice:
      return Join(
          {Dec(object), Dec(c.code), Buffer(c.in), Dec(c.in.size), Buffer(c.out), Dec(c.out.size)});
    case SimOp::StartProgram:
      return Join({Quote(c.path), Quote(c.commandLine), Hex(c.code)});
    case SimOp::Pause:
      return Dec(c.code);
    case SimOp::ConsoleReadChar:
      return "";
    case SimOp::FlushRegistryKey:
    case SimOp::CloseRegistryKey:
    case SimOp::EndDeviceSearch:
    case SimOp::UnloadDeviceDriver:
    case SimOp::DismountStorageStore:
    case SimOp::CloseObject:
    case SimOp::QueryExitCode:
      return Dec(object);
  }
  return "";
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

}  // namespace

std::string TraceLine(const SimCall& call) {
  std::string line(OperationName(call.op));
  line += '(';
  line += Arguments(call);
  line += ')';
  // The console prints and pauses answer nothing.
  if (call.op == SimOp::ConsolePrint || call.op == SimOp::ConsolePrint8 ||
      call.op == SimOp::Pause) {
    return line;
  }
  return line + " = " + Dec(call.result) + Answer(call);
}

}  // namespace fw::sim

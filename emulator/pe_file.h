// Reading a Windows program file (PE): its headers, sections, imports and fixups, every offset
// checked against the file, which is outside input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/host/expected.h"

namespace fw::emulator {

constexpr std::uint16_t PE_MACHINE_ARM = 0x1C0;
constexpr std::uint16_t PE_SUBSYSTEM_WINDOWS_CE_GUI = 9;
constexpr std::uint16_t PE_FILE_RELOCS_STRIPPED = 0x0001;
constexpr std::uint32_t PE_SECTION_EXECUTE = 0x20000000u;
constexpr std::uint32_t PE_SECTION_READ = 0x40000000u;
constexpr std::uint32_t PE_SECTION_WRITE = 0x80000000u;

constexpr std::size_t PE_DIRECTORY_IMPORT = 1;
constexpr std::size_t PE_DIRECTORY_RESOURCE = 2;
constexpr std::size_t PE_DIRECTORY_RELOCATION = 5;
constexpr std::size_t PE_SYMBOL_SIZE = 18;  // one record of the COFF symbol table

struct PeSection {
  std::string name;  // the long name from the string table where the header gives "/N"
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;
  std::uint32_t rawOffset = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t characteristics = 0;

  // How far the section reaches in the image: a linker that leaves VirtualSize 0 means the raw
  // size.
  std::uint32_t extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
  // How many of its bytes the file gives; the rest of the extent is zero.
  std::uint32_t fileBytes() const { return rawSize < extent() ? rawSize : extent(); }
};

struct PeDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

// What every PE file has, PE32 or PE32+: enough to find bytes by their address in the image.
struct PeHeaders {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  bool pe32Plus = false;
  std::uint32_t sizeOfHeaders = 0;
  std::vector<PeSection> sections;
  std::vector<PeDirectory> directories;  // as many as the optional header has, at most 16
  std::uint32_t symbolTableOffset = 0;   // the COFF symbol table's file offset, 0 when none
  std::uint32_t symbolCount = 0;

  PeDirectory Directory(std::size_t index) const {
    return index < directories.size() ? directories[index] : PeDirectory{};
  }
  // The size bytes at rva when one section's bytes in the file hold them all; nullopt otherwise.
  std::optional<std::span<const std::uint8_t>> FileBytesAt(std::span<const std::uint8_t> file,
                                                           std::uint32_t rva,
                                                           std::uint32_t size) const;
};

struct PeImport {
  std::string name;           // empty when imported by ordinal
  std::uint16_t ordinal = 0;  // by ordinal: the ordinal; by name: the hint
  bool byOrdinal = false;
  std::uint32_t slotRva = 0;  // its slot in the import address table, which the loader fills
};

struct PeImportLibrary {
  std::string name;  // as the file spells it ("COREDLL.dll")
  std::vector<PeImport> imports;
};

// A PE32 program as the loader reads it.
struct PeFile : PeHeaders {
  std::uint16_t subsystem = 0;
  std::uint32_t imageBase = 0;
  std::uint32_t entryRva = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t stackReserve = 0;
  std::uint32_t stackCommit = 0;
  std::vector<PeImportLibrary> libraries;
  std::vector<std::uint32_t> relocations;  // RVAs of the 32-bit words to move with the base

  bool relocationsStripped() const { return (characteristics & PE_FILE_RELOCS_STRIPPED) != 0; }
  PeDirectory resources() const { return Directory(PE_DIRECTORY_RESOURCE); }
};

// The little-endian field of width bytes (at most 4) at offset at of bytes; nullopt when it runs
// past their end.
std::optional<std::uint32_t> PeField(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                     std::size_t width);

// value as messages show an address or a field: "0x1C0".
std::string HexText(std::uint32_t value);

// The headers, section table and data directories of a PE32 or PE32+ file; an error that reads
// after the file's name ("has no PE signature: ...") when they are cut short or missing, or a
// section's bytes lie past the file's end.
Expected<PeHeaders> ReadPeHeaders(std::span<const std::uint8_t> file);

// The whole program: as ReadPeHeaders, then the PE32 fields, every import and every fixup. Refuses
// PE32+ (no Windows CE program is one), an import directory or name outside the image, and a
// fixup that is no 32-bit word inside the image.
Expected<PeFile> ReadPeFile(std::span<const std::uint8_t> file);

}  // namespace fw::emulator

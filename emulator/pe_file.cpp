// A PE file's headers, imports and fixups, read with every offset checked against the file.
#include "emulator/pe_file.h"

#include <charconv>

#include "platform/host/text.h"

namespace fw::emulator {
namespace {

// The Windows loader takes no more; more is a damaged table.
constexpr std::size_t MAX_SECTIONS = 96;
constexpr std::size_t MAX_DIRECTORIES = 16;
// Far more than any program of ours has (one library, a few hundred imports): more is a table
// that loops through itself.
constexpr std::size_t MAX_LIBRARIES = 256;
constexpr std::size_t MAX_IMPORTS = 8192;
constexpr std::size_t MAX_LIBRARY_NAME = 260;
constexpr std::size_t MAX_IMPORT_NAME = 1024;
constexpr std::size_t MAX_SECTION_NAME = 256;

constexpr std::uint32_t PE32_MAGIC = 0x10B;
constexpr std::uint32_t PE32_PLUS_MAGIC = 0x20B;
constexpr std::uint32_t ORDINAL_FLAG = 0x80000000u;
constexpr std::uint32_t RELOCATION_ABSOLUTE = 0;  // padding
constexpr std::uint32_t RELOCATION_HIGHLOW = 3;   // a 32-bit address

std::optional<std::uint32_t> U16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return PeField(bytes, at, 2);
}
std::optional<std::uint32_t> U32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return PeField(bytes, at, 4);
}

// The program as the loader lays it out: each section's file bytes, then zeros to its extent;
// the headers below the first section.
class ImageView {
 public:
  ImageView(std::span<const std::uint8_t> file, const PeHeaders& headers)
      : file_(file), headers_(headers) {}

  std::optional<std::uint8_t> Byte(std::uint32_t rva) const {
    // Tables and names are read a byte at a time, mostly from one section.
    if (last_ == nullptr || !Holds(*last_, rva)) {
      last_ = nullptr;
      for (const PeSection& section : headers_.sections) {
        if (Holds(section, rva)) {
          last_ = &section;
          break;
        }
      }
    }
    if (last_ != nullptr) {
      const std::uint32_t into = rva - last_->virtualAddress;
      if (into >= last_->fileBytes()) return 0;
      return file_[std::size_t{last_->rawOffset} + into];
    }
    if (rva < headers_.sizeOfHeaders && rva < file_.size()) return file_[rva];
    return std::nullopt;
  }

  std::optional<std::uint32_t> Word(std::uint32_t rva, std::size_t width) const {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
      if (rva + std::uint64_t{i} > UINT32_MAX) return std::nullopt;
      const auto byte = Byte(static_cast<std::uint32_t>(rva + i));
      if (!byte) return std::nullopt;
      value = (value << 8) | *byte;
    }
    return value;
  }

  // A NUL-terminated string of at most maxBytes before its NUL.
  std::optional<std::string> String(std::uint32_t rva, std::size_t maxBytes) const {
    std::string text;
    for (std::size_t i = 0; i <= maxBytes; ++i) {
      if (rva + std::uint64_t{i} > UINT32_MAX) return std::nullopt;
      const auto byte = Byte(static_cast<std::uint32_t>(rva + i));
      if (!byte) return std::nullopt;
      if (*byte == 0) return text;
      text.push_back(static_cast<char>(*byte));
    }
    return std::nullopt;
  }

 private:
  static bool Holds(const PeSection& section, std::uint32_t rva) {
    return rva >= section.virtualAddress && rva - section.virtualAddress < section.extent();
  }
  std::span<const std::uint8_t> file_;
  const PeHeaders& headers_;
  mutable const PeSection* last_ = nullptr;
};

// "/N" names the section by an offset into the string table that follows the symbols.
std::string SectionName(std::span<const std::uint8_t> file, std::span<const std::uint8_t> field,
                        std::uint32_t symbolTable, std::uint32_t symbolCount) {
  std::string name;
  for (const std::uint8_t c : field) {
    if (c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  if (name.size() < 2 || name[0] != '/' || symbolTable == 0) return name;
  std::uint32_t offset = 0;
  const auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), offset);
  if (error != std::errc{} || end != name.data() + name.size()) return name;
  const std::uint64_t strings =
      std::uint64_t{symbolTable} + std::uint64_t{symbolCount} * PE_SYMBOL_SIZE;
  const auto tableSize = U32(file, strings);
  if (!tableSize || offset < 4 || offset >= *tableSize) return name;
  std::string longName;
  for (std::uint64_t at = strings + offset; longName.size() < MAX_SECTION_NAME; ++at) {
    if (at >= file.size() || at >= strings + *tableSize) return name;
    if (file[at] == 0) return longName;
    longName.push_back(static_cast<char>(file[at]));
  }
  return name;
}

Expected<std::vector<PeImportLibrary>> ReadImports(const ImageView& image, PeDirectory directory) {
  std::vector<PeImportLibrary> libraries;
  if (directory.rva == 0) return libraries;
  std::size_t total = 0;
  for (std::uint64_t at = directory.rva;; at += 20) {
    if (at + 20 > UINT32_MAX) return Unexpected("has its import directory outside the image");
    const auto descriptor = static_cast<std::uint32_t>(at);
    const auto lookup = image.Word(descriptor, 4);
    const auto nameRva = image.Word(descriptor + 12, 4);
    const auto slots = image.Word(descriptor + 16, 4);
    if (!lookup || !nameRva || !slots)
      return Unexpected("has its import directory outside the image");
    if (*lookup == 0 && *nameRva == 0 && *slots == 0) break;
    if (libraries.size() == MAX_LIBRARIES) {
      return Unexpected("imports from more than " + std::to_string(MAX_LIBRARIES) + " libraries");
    }
    const auto name = image.String(*nameRva, MAX_LIBRARY_NAME);
    if (!name) {
      return Unexpected("has the name of import library " + std::to_string(libraries.size() + 1) +
                        " outside the image");
    }
    const std::string shown = EscapeForMessage(*name);
    if (*slots == 0) return Unexpected("has no import address table for " + shown);
    PeImportLibrary library{*name, {}};
    // Without a lookup table of its own the library is named by the address table alone.
    const std::uint32_t table = *lookup != 0 ? *lookup : *slots;
    for (std::uint64_t i = 0;; ++i) {
      const std::uint64_t entry = table + 4 * i;
      const std::uint64_t slot = *slots + 4 * i;
      if (entry > UINT32_MAX || slot > UINT32_MAX) {
        return Unexpected("has the import table of " + shown + " outside the image");
      }
      const auto thunk = image.Word(static_cast<std::uint32_t>(entry), 4);
      if (!thunk || !image.Word(static_cast<std::uint32_t>(slot), 4)) {
        return Unexpected("has the import table of " + shown + " outside the image");
      }
      if (*thunk == 0) break;
      if (++total > MAX_IMPORTS) {
        return Unexpected("has more than " + std::to_string(MAX_IMPORTS) + " imports");
      }
      PeImport import;
      import.slotRva = static_cast<std::uint32_t>(slot);
      if ((*thunk & ORDINAL_FLAG) != 0) {
        import.byOrdinal = true;
        import.ordinal = static_cast<std::uint16_t>(*thunk & 0xFFFF);
      } else {
        const auto hint = image.Word(*thunk, 2);
        // Below the ordinal flag, so the name's address does not wrap.
        const auto importName = image.String(*thunk + 2, MAX_IMPORT_NAME);
        if (!hint || !importName) {
          return Unexpected("has the name of import " + std::to_string(i + 1) + " of " + shown +
                            " outside the image");
        }
        import.ordinal = static_cast<std::uint16_t>(*hint);
        import.name = *importName;
      }
      library.imports.push_back(std::move(import));
    }
    libraries.push_back(std::move(library));
  }
  return libraries;
}

bool InsideSection(const PeHeaders& headers, std::uint32_t rva, std::uint32_t size) {
  for (const PeSection& section : headers.sections) {
    if (rva >= section.virtualAddress &&
        std::uint64_t{rva} - section.virtualAddress + size <= section.extent()) {
      return true;
    }
  }
  return false;
}

Expected<std::vector<std::uint32_t>> ReadRelocations(std::span<const std::uint8_t> file,
                                                     const PeHeaders& headers,
                                                     PeDirectory directory) {
  std::vector<std::uint32_t> relocations;
  if (directory.rva == 0 || directory.size == 0) return relocations;
  // Read from the file, not the zero-filled image: blocks of zeros would be no table.
  const auto table = headers.FileBytesAt(file, directory.rva, directory.size);
  if (!table) return Unexpected("has its relocation directory outside the file");
  for (std::size_t at = 0; at + 8 <= table->size();) {
    const std::uint32_t page = *U32(*table, at);
    const std::uint32_t blockSize = *U32(*table, at + 4);
    if (blockSize < 8 || blockSize > table->size() - at) {
      return Unexpected("has a relocation block of " + std::to_string(blockSize) +
                        " bytes at RVA " + HexText(directory.rva + static_cast<std::uint32_t>(at)) +
                        ", which its directory does not hold");
    }
    for (std::size_t entry = at + 8; entry + 2 <= at + blockSize; entry += 2) {
      const std::uint32_t value = *U16(*table, entry);
      const std::uint32_t type = value >> 12;
      if (type == RELOCATION_ABSOLUTE) continue;
      if (type != RELOCATION_HIGHLOW) {
        return Unexpected("has a relocation of type " + std::to_string(type) +
                          ", which a Windows CE program of ours never holds");
      }
      const std::uint64_t rva = std::uint64_t{page} + (value & 0xFFF);
      if (rva > UINT32_MAX || !InsideSection(headers, static_cast<std::uint32_t>(rva), 4)) {
        return Unexpected("has a relocation at RVA " + HexText(static_cast<std::uint32_t>(rva)) +
                          " outside the image");
      }
      relocations.push_back(static_cast<std::uint32_t>(rva));
    }
    at += blockSize;
  }
  return relocations;
}

}  // namespace

std::optional<std::uint32_t> PeField(std::span<const std::uint8_t> bytes, std::uint64_t at,
                                     std::size_t width) {
  if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

std::string HexText(std::uint32_t value) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  std::string hex = "0x";
  for (const char* c = text; c != end; ++c)
    hex.push_back(*c >= 'a' ? static_cast<char>(*c - 32) : *c);
  return hex;
}

std::optional<std::span<const std::uint8_t>> PeHeaders::FileBytesAt(
    std::span<const std::uint8_t> file, std::uint32_t rva, std::uint32_t size) const {
  for (const PeSection& section : sections) {
    if (rva < section.virtualAddress) continue;
    const std::uint64_t into = std::uint64_t{rva} - section.virtualAddress;
    if (into + size > section.fileBytes()) continue;
    const std::uint64_t offset = std::uint64_t{section.rawOffset} + into;
    if (offset + size > file.size()) return std::nullopt;
    return file.subspan(static_cast<std::size_t>(offset), size);
  }
  return std::nullopt;
}

Expected<PeHeaders> ReadPeHeaders(std::span<const std::uint8_t> file) {
  const auto mz = U16(file, 0);
  if (!mz || *mz != 0x5A4D)
    return Unexpected("has no MZ header, which every Windows program starts with");
  const auto peAt = U32(file, 0x3C);
  const auto signature = peAt ? U32(file, *peAt) : std::nullopt;
  if (!signature || *signature != 0x00004550) {
    return Unexpected("has no PE signature where its MZ header points: it is no Windows program");
  }
  const std::uint64_t coff = std::uint64_t{*peAt} + 4;
  PeHeaders headers;
  const auto machine = U16(file, coff);
  const auto sectionCount = U16(file, coff + 2);
  const auto symbolTable = U32(file, coff + 8);
  const auto symbolCount = U32(file, coff + 12);
  const auto optionalSize = U16(file, coff + 16);
  const auto characteristics = U16(file, coff + 18);
  if (!machine || !sectionCount || !symbolTable || !symbolCount || !optionalSize ||
      !characteristics) {
    return Unexpected("is cut short in its file header");
  }
  headers.machine = static_cast<std::uint16_t>(*machine);
  headers.characteristics = static_cast<std::uint16_t>(*characteristics);
  headers.symbolTableOffset = *symbolTable;
  headers.symbolCount = *symbolCount;

  const std::uint64_t optional = coff + 20;
  if (optional + *optionalSize > file.size()) {
    return Unexpected("is cut short in its optional header");
  }
  const auto magic = U16(file, optional);
  std::size_t directoriesAt = 0;
  if (magic == PE32_MAGIC) {
    directoriesAt = 96;
  } else if (magic == PE32_PLUS_MAGIC) {
    directoriesAt = 112;
    headers.pe32Plus = true;
  } else {
    return Unexpected("has an optional header that is neither PE32 nor PE32+");
  }
  if (*optionalSize < directoriesAt) {
    return Unexpected("has an optional header of " + std::to_string(*optionalSize) +
                      " bytes, too short for its fields");
  }
  headers.sizeOfHeaders = *U32(file, optional + 60);
  const std::uint32_t directoryCount = *U32(file, optional + directoriesAt - 4);
  const std::size_t read = directoryCount < MAX_DIRECTORIES ? directoryCount : MAX_DIRECTORIES;
  if (*optionalSize < directoriesAt + read * 8) {
    return Unexpected("has an optional header of " + std::to_string(*optionalSize) +
                      " bytes, too short for its " + std::to_string(read) + " data directories");
  }
  for (std::size_t i = 0; i < read; ++i) {
    const std::uint64_t at = optional + directoriesAt + i * 8;
    headers.directories.push_back({*U32(file, at), *U32(file, at + 4)});
  }

  if (*sectionCount > MAX_SECTIONS) {
    return Unexpected("has " + std::to_string(*sectionCount) + " sections, more than the " +
                      std::to_string(MAX_SECTIONS) + " a Windows loader takes");
  }
  const std::uint64_t table = optional + *optionalSize;
  if (table + std::uint64_t{*sectionCount} * 40 > file.size()) {
    return Unexpected("is cut short in its section table");
  }
  for (std::size_t i = 0; i < *sectionCount; ++i) {
    const std::uint64_t at = table + i * 40;
    PeSection section;
    section.name = SectionName(file, file.subspan(static_cast<std::size_t>(at), 8), *symbolTable,
                               *symbolCount);
    section.virtualSize = *U32(file, at + 8);
    section.virtualAddress = *U32(file, at + 12);
    section.rawSize = *U32(file, at + 16);
    section.rawOffset = *U32(file, at + 20);
    section.characteristics = *U32(file, at + 36);
    if (section.rawSize != 0 && std::uint64_t{section.rawOffset} + section.rawSize > file.size()) {
      return Unexpected("has section " + EscapeForMessage(section.name) + " whose " +
                        std::to_string(section.rawSize) + " bytes at offset " +
                        HexText(section.rawOffset) + " run past the file's end (" +
                        std::to_string(file.size()) + " bytes)");
    }
    headers.sections.push_back(std::move(section));
  }
  return headers;
}

Expected<PeFile> ReadPeFile(std::span<const std::uint8_t> file) {
  Expected<PeHeaders> headers = ReadPeHeaders(file);
  if (!headers) return Unexpected(headers.error());
  if (headers->pe32Plus) {
    return Unexpected("is a PE32+ (64-bit) program; Windows CE runs PE32 programs only");
  }
  PeFile pe;
  static_cast<PeHeaders&>(pe) = std::move(*headers);
  const std::uint64_t optional = std::uint64_t{*U32(file, 0x3C)} + 24;
  pe.entryRva = *U32(file, optional + 16);
  pe.imageBase = *U32(file, optional + 28);
  pe.sizeOfImage = *U32(file, optional + 56);
  pe.subsystem = static_cast<std::uint16_t>(*U16(file, optional + 68));
  pe.stackReserve = *U32(file, optional + 72);
  pe.stackCommit = *U32(file, optional + 76);

  const ImageView image(file, pe);
  Expected<std::vector<PeImportLibrary>> libraries =
      ReadImports(image, pe.Directory(PE_DIRECTORY_IMPORT));
  if (!libraries) return Unexpected(libraries.error());
  pe.libraries = std::move(*libraries);
  Expected<std::vector<std::uint32_t>> relocations =
      ReadRelocations(file, pe, pe.Directory(PE_DIRECTORY_RELOCATION));
  if (!relocations) return Unexpected(relocations.error());
  pe.relocations = std::move(*relocations);
  return pe;
}

}  // namespace fw::emulator

// Function names for guest addresses, from the program's COFF symbol table or its GNU ld map.
#include "emulator/symbols.h"

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/host/host_file.h"

namespace fw::emulator {
namespace {

constexpr std::size_t MAX_SYMBOL_NAME = 4096;
constexpr std::uint8_t CLASS_EXTERNAL = 2;
constexpr std::uint8_t CLASS_STATIC = 3;
constexpr std::uint16_t TYPE_FUNCTION = 0x20;

// Among symbols at one address, the one a person looks for: a function, then a global.
constexpr std::uint32_t RANK_FUNCTION = 0;
constexpr std::uint32_t RANK_GLOBAL = 1;
constexpr std::uint32_t RANK_OTHER = 2;

const PeSection* ExecutableSectionOf(const PeFile& pe, std::uint64_t rva) {
  for (const PeSection& section : pe.sections) {
    if ((section.characteristics & PE_SECTION_EXECUTE) != 0 && rva >= section.virtualAddress &&
        rva - section.virtualAddress < section.extent()) {
      return &section;
    }
  }
  return nullptr;
}

std::string Demangled(const std::string& name) {
  if (!name.starts_with("_Z")) return name;
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return name;
  std::string demangled(text);
  std::free(text);  // NOLINT: __cxa_demangle's result is malloc'd
  return demangled;
}

std::optional<std::uint64_t> HexNumber(std::string_view text) {
  if (!text.starts_with("0x")) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whitespace-separated words of line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

}  // namespace

SymbolMap SymbolMap::Build(std::vector<Candidate> candidates, const PeFile& pe) {
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
    return a.start != b.start ? a.start < b.start : a.rank < b.rank;
  });
  SymbolMap map;
  map.base_ = pe.imageBase;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    Candidate& candidate = candidates[i];
    if (i > 0 && candidates[i - 1].start == candidate.start) continue;
    const PeSection* section = ExecutableSectionOf(pe, candidate.start);
    if (section == nullptr) continue;  // its section is another's, or none: it names nothing
    std::uint64_t end = std::uint64_t{section->virtualAddress} + section->extent();
    for (std::size_t k = i + 1; k < candidates.size(); ++k) {
      if (candidates[k].start != candidate.start) {
        end = std::min<std::uint64_t>(end, candidates[k].start);
        break;
      }
    }
    if (!candidate.name.empty()) {
      // A section at the top of the address space ends at its last address.
      map.functions_.push_back(
          {candidate.start, static_cast<std::uint32_t>(std::min<std::uint64_t>(end, UINT32_MAX)),
           std::move(candidate.name)});
    }
  }
  return map;
}

SymbolMap SymbolMap::FromCoffTable(std::span<const std::uint8_t> file, const PeFile& pe) {
  const std::uint64_t table = pe.symbolTableOffset;
  const std::uint64_t count = pe.symbolCount;
  if (table == 0 || table > file.size() || (file.size() - table) / PE_SYMBOL_SIZE < count)
    return {};
  const std::uint64_t strings = table + count * PE_SYMBOL_SIZE;
  const std::uint64_t stringsSize = PeField(file, strings, 4).value_or(0);

  std::vector<Candidate> candidates;
  for (std::uint64_t i = 0; i < count;
       i += 1 + std::uint64_t{file[table + i * PE_SYMBOL_SIZE + 17]}) {
    const std::uint64_t at = table + i * PE_SYMBOL_SIZE;
    const std::uint32_t value = *PeField(file, at + 8, 4);
    const std::uint32_t sectionNumber = *PeField(file, at + 12, 2);
    const std::uint32_t type = *PeField(file, at + 14, 2);
    const std::uint8_t storage = file[at + 16];
    // Numbers from 1; 0 and the negative ones (absolute, debugging) are in no section.
    if (sectionNumber == 0 || sectionNumber > pe.sections.size()) continue;
    if (storage != CLASS_EXTERNAL && storage != CLASS_STATIC) continue;
    std::string name;
    if (*PeField(file, at, 4) == 0) {
      const std::uint64_t offset = *PeField(file, at + 4, 4);
      for (std::uint64_t c = strings + offset;
           offset >= 4 && offset < stringsSize && c < file.size() && c < strings + stringsSize &&
           file[c] != 0 && name.size() < MAX_SYMBOL_NAME;
           ++c) {
        name.push_back(static_cast<char>(file[c]));
      }
    } else {
      for (std::uint64_t c = at; c < at + 8 && file[c] != 0; ++c)
        name.push_back(static_cast<char>(file[c]));
    }
    // Section symbols (".text") and mapping labels are no functions.
    if (name.empty() || name[0] == '.' || name[0] == '$') continue;
    const PeSection& section = pe.sections[sectionNumber - 1];
    const std::uint64_t rva = std::uint64_t{section.virtualAddress} + value;
    // Past the 32-bit address space the address would wrap round to another section's, or none.
    if (value >= section.extent() || rva > UINT32_MAX || ExecutableSectionOf(pe, rva) != &section) {
      continue;
    }
    const std::uint32_t rank = (type & 0x30) == TYPE_FUNCTION ? RANK_FUNCTION
                               : storage == CLASS_EXTERNAL    ? RANK_GLOBAL
                                                              : RANK_OTHER;
    candidates.push_back({static_cast<std::uint32_t>(rva), rank, std::move(name)});
  }
  return Build(std::move(candidates), pe);
}

SymbolMap SymbolMap::FromLinkMap(std::string_view text, const PeFile& pe) {
  // The map's memory part: its input sections (" .text 0xADDR 0xSIZE file", the address on a
  // line of its own after a long name) and the symbols placed in them ("  0xADDR name").
  constexpr std::string_view START = "Linker script and memory map";
  constexpr std::string_view END = "Cross Reference Table";
  std::vector<Candidate> candidates;
  std::uint64_t sectionStart = 0;
  std::uint64_t sectionEnd = 0;
  bool sectionNameAlone = false;
  bool inMemoryMap = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = text.find('\n', at);
    if (next == std::string_view::npos) next = text.size();
    const std::string_view line = text.substr(at, next - at);
    at = next + 1;
    if (!inMemoryMap) {
      inMemoryMap = line.starts_with(START);
      continue;
    }
    if (line.starts_with(END)) break;
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    const bool inputSection = line.size() > 1 && line[0] == ' ' && line[1] == '.';
    const std::size_t numbers = inputSection ? 1 : 0;
    if (inputSection || sectionNameAlone) {
      sectionNameAlone = inputSection && words.size() == 1;
      if (sectionNameAlone) continue;
      const auto start = words.size() > numbers + 1 ? HexNumber(words[numbers]) : std::nullopt;
      const auto size = start ? HexNumber(words[numbers + 1]) : std::nullopt;
      if (start && size) {
        sectionStart = *start;
        sectionEnd = *start + *size;
        continue;
      }
      if (inputSection) continue;
    }
    // "0xADDR name" and nothing else: an assignment ("x = .") or PROVIDE has more words.
    if (line[0] != ' ' || words.size() != 2) continue;
    const auto address = HexNumber(words[0]);
    if (!address || HexNumber(words[1]) || *address < pe.imageBase) continue;
    const std::uint64_t rva = *address - pe.imageBase;
    if (ExecutableSectionOf(pe, rva) == nullptr) continue;
    candidates.push_back({static_cast<std::uint32_t>(rva), RANK_FUNCTION, std::string(words[1])});
    // Its input section bounds it: what follows belongs to another file.
    if (*address >= sectionStart && *address < sectionEnd &&
        ExecutableSectionOf(pe, sectionEnd - pe.imageBase) != nullptr) {
      candidates.push_back({static_cast<std::uint32_t>(sectionEnd - pe.imageBase), RANK_OTHER, {}});
    }
  }
  return Build(std::move(candidates), pe);
}

std::string SymbolMap::Describe(std::uint32_t address) const {
  const std::uint32_t rva = address - base_;
  const auto after = std::ranges::upper_bound(functions_, rva, {}, &Function::start);
  if (after == functions_.begin()) return {};
  const Function& function = *(after - 1);
  if (rva >= function.end) return {};
  return Demangled(function.name) + "+" + HexText(rva - function.start);
}

Expected<SymbolMap> ReadSymbolMap(const std::filesystem::path& program,
                                  std::span<const std::uint8_t> file, const PeFile& pe) {
  SymbolMap own = SymbolMap::FromCoffTable(file, pe);
  if (!own.empty()) return own;
  std::filesystem::path linkMap = program;
  linkMap.replace_extension(".map");
  std::error_code error;
  if (!std::filesystem::exists(linkMap, error)) {
    SymbolMap none;
    none.SetLoadedBase(pe.imageBase);
    return none;
  }
  HostRead how;
  how.maxBytes = MAX_LINK_MAP_BYTES;
  how.followLinks = true;  // beside the file the user named
  const Expected<std::string> text = ReadHostFile(linkMap, how);
  if (!text) return Unexpected(text.error());
  return SymbolMap::FromLinkMap(*text, pe);
}

}  // namespace fw::emulator

// What the Windows CE loader asks of a program, and its image mapped as that loader maps it.
#include "emulator/program_loader.h"

#include <algorithm>
#include <cstring>

#include "emulator/ce6_exports.h"
#include "platform/host/text.h"

namespace fw::emulator {
namespace {

// Where another base is looked for: the allocation granularity of Windows.
constexpr std::uint64_t BASE_GRANULARITY = 0x10000;
// How many missing imports one refusal names before it counts the rest.
constexpr std::size_t MAX_NAMED_IMPORTS = 8;

std::uint64_t Pages(std::uint64_t size) { return (size + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE; }

bool SameLibrary(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

std::uint8_t AccessOf(const PeSection& section) {
  if (section.name == ".rsrc") return ACCESS_READ;  // the payload is never written
  std::uint8_t access = 0;
  if ((section.characteristics & PE_SECTION_READ) != 0) access |= ACCESS_READ;
  if ((section.characteristics & PE_SECTION_WRITE) != 0) access |= ACCESS_WRITE;
  if ((section.characteristics & PE_SECTION_EXECUTE) != 0) access |= ACCESS_EXECUTE;
  return access;
}

// "A", "B" and "C", naming at most MAX_NAMED_IMPORTS.
std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  const std::size_t named = std::min(names.size(), MAX_NAMED_IMPORTS);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += "\"" + EscapeForMessage(names[i]) + "\"";
  }
  if (named < names.size()) text += " and " + std::to_string(names.size() - named) + " more";
  return text;
}

Expected<void> CheckCoreImports(const PeImportLibrary& library) {
  std::vector<std::string> missing;
  for (const PeImport& import : library.imports) {
    if (import.byOrdinal) {
      return Unexpected("imports ordinal " + std::to_string(import.ordinal) + " from " +
                        EscapeForMessage(library.name) +
                        ": only an import by name can be held to Windows CE 6's export list");
    }
    if (!IsCe6CoreExport(import.name)) missing.push_back(import.name);
  }
  if (missing.empty()) return {};
  return Unexpected("imports " + NameList(missing) + " from " + EscapeForMessage(library.name) +
                    ", which Windows CE " + "6's core library does not export");
}

bool Overlaps(std::uint64_t base, std::uint64_t size, const GuestRegion& region) {
  return base < std::uint64_t{region.base} + region.size && region.base < base + size;
}

// The region in the way of [base, base + size), or null when the range is free.
const GuestRegion* InTheWay(const GuestMemory& memory, std::uint64_t base, std::uint64_t size) {
  for (const GuestRegion& region : memory.regions()) {
    if (Overlaps(base, size, region)) return &region;
  }
  return nullptr;
}

// The lowest free base for size bytes; 0 when the address space has no such gap.
std::uint64_t FreeBase(const GuestMemory& memory, std::uint64_t size) {
  std::uint64_t candidate = LOWEST_IMAGE_BASE;
  for (const GuestRegion& region : memory.regions()) {  // sorted by base
    const std::uint64_t end = std::uint64_t{region.base} + region.size;
    if (end <= candidate) continue;
    if (region.base >= candidate + size) break;
    candidate = (end + BASE_GRANULARITY - 1) / BASE_GRANULARITY * BASE_GRANULARITY;
  }
  return candidate + size <= GUEST_ADDRESS_SPACE ? candidate : 0;
}

}  // namespace

Expected<void> CheckLayout(std::span<const std::uint8_t> file, const PeFile& pe) {
  if (pe.sizeOfImage == 0) return Unexpected("has a SizeOfImage of 0");
  if (pe.sizeOfImage > MAX_IMAGE_SIZE) {
    return Unexpected("asks for " + std::to_string(pe.sizeOfImage) +
                      " bytes of address space (SizeOfImage), more than the " +
                      std::to_string(MAX_IMAGE_SIZE) + " a program of this kind may have");
  }
  if (pe.imageBase % PAGE_SIZE != 0) {
    return Unexpected("has its image base " + HexText(pe.imageBase) + " off a page boundary");
  }
  if (std::uint64_t{pe.imageBase} + Pages(pe.sizeOfImage) > GUEST_ADDRESS_SPACE) {
    return Unexpected("wraps the 32-bit address space: " + std::to_string(pe.sizeOfImage) +
                      " bytes from its base " + HexText(pe.imageBase));
  }
  if (pe.sizeOfHeaders > pe.sizeOfImage || pe.sizeOfHeaders > file.size()) {
    return Unexpected("has " + std::to_string(pe.sizeOfHeaders) +
                      " bytes of headers, more than its image or its file holds");
  }
  std::vector<const PeSection*> sections;
  for (const PeSection& section : pe.sections) {
    if (section.extent() == 0) continue;
    const std::string name = EscapeForMessage(section.name);
    const std::uint64_t end = std::uint64_t{section.virtualAddress} + section.extent();
    if (section.virtualAddress % PAGE_SIZE != 0) {
      return Unexpected("has section " + name + " at RVA " + HexText(section.virtualAddress) +
                        ", off a page boundary");
    }
    if (end > pe.sizeOfImage) {
      return Unexpected("has section " + name + " reaching to RVA " +
                        HexText(static_cast<std::uint32_t>(end - 1)) + ", past its SizeOfImage " +
                        HexText(pe.sizeOfImage));
    }
    if (section.virtualAddress < Pages(pe.sizeOfHeaders)) {
      return Unexpected("has section " + name + " over its headers");
    }
    if (section.rawSize != 0 && std::uint64_t{section.rawOffset} + section.rawSize > file.size()) {
      return Unexpected("has section " + name + " whose bytes run past the file's end");
    }
    sections.push_back(&section);
  }
  std::ranges::sort(sections, {}, &PeSection::virtualAddress);
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const PeSection& before = *sections[i - 1];
    if (before.virtualAddress + Pages(before.extent()) > sections[i]->virtualAddress) {
      return Unexpected("has sections " + EscapeForMessage(before.name) + " and " +
                        EscapeForMessage(sections[i]->name) + " that overlap");
    }
  }
  for (const std::uint32_t rva : pe.relocations) {
    if (std::uint64_t{rva} + 4 > pe.sizeOfImage) {
      return Unexpected("has a relocation at RVA " + HexText(rva) + " outside the image");
    }
  }
  for (const PeImportLibrary& library : pe.libraries) {
    for (const PeImport& import : library.imports) {
      if (std::uint64_t{import.slotRva} + 4 > pe.sizeOfImage) {
        return Unexpected("has an import slot of " + EscapeForMessage(library.name) +
                          " outside the image");
      }
    }
  }
  return {};
}

Expected<void> CheckCeProgram(const PeFile& pe, const LoaderRules& rules) {
  if (pe.machine != PE_MACHINE_ARM) {
    return Unexpected("is built for machine " + HexText(pe.machine) + ", not ARM (" +
                      HexText(PE_MACHINE_ARM) + ")");
  }
  if (pe.pe32Plus) return Unexpected("is a PE32+ (64-bit) program, not PE32");
  if (pe.subsystem != PE_SUBSYSTEM_WINDOWS_CE_GUI) {
    return Unexpected("is for subsystem " + std::to_string(pe.subsystem) +
                      ", not Windows CE GUI (" + std::to_string(PE_SUBSYSTEM_WINDOWS_CE_GUI) + ")");
  }
  const bool entryRuns = std::ranges::any_of(pe.sections, [&pe](const PeSection& section) {
    return (section.characteristics & PE_SECTION_EXECUTE) != 0 &&
           pe.entryRva >= section.virtualAddress &&
           pe.entryRva - section.virtualAddress < section.extent();
  });
  if (!entryRuns) {
    return Unexpected("has its entry point at RVA " + HexText(pe.entryRva) +
                      ", outside any executable section");
  }
  for (const PeImportLibrary& library : pe.libraries) {
    if (SameLibrary(library.name, CORE_LIBRARY)) {
      if (Expected<void> core = CheckCoreImports(library); !core) return core;
      continue;
    }
    const bool answered = std::ranges::any_of(rules.extraLibraries, [&](const std::string& extra) {
      return SameLibrary(library.name, extra);
    });
    if (!answered) {
      std::string others;
      for (const std::string& extra : rules.extraLibraries) others += ", " + extra;
      return Unexpected("imports from " + EscapeForMessage(library.name) +
                        ", a library the device does not give " + "a program (it has " +
                        std::string(CORE_LIBRARY) + others + ")");
    }
  }
  return {};
}

Expected<LoadedProgram> LoadProgram(std::span<const std::uint8_t> file, const PeFile& pe,
                                    GuestMemory& memory) {
  if (Expected<void> layout = CheckLayout(file, pe); !layout) return Unexpected(layout.error());
  const std::uint64_t size = Pages(pe.sizeOfImage);
  std::uint64_t base = pe.imageBase;
  const GuestRegion* taken = InTheWay(memory, base, size);
  if (taken != nullptr || base < LOWEST_IMAGE_BASE) {
    const std::string where = "its base " + HexText(pe.imageBase) + " (" +
                              (taken != nullptr ? "taken by " + taken->name : "kept unmapped") +
                              ")";
    if (pe.relocationsStripped()) {
      return Unexpected("cannot be loaded at " + where + ", and its relocations were stripped");
    }
    base = FreeBase(memory, size);
    if (base == 0) {
      return Unexpected("cannot be loaded at " + where + ", and the address space has no " +
                        std::to_string(size) + " bytes free elsewhere");
    }
  }
  const auto at = static_cast<std::uint32_t>(base);
  if (!memory.Map("image", at, static_cast<std::uint32_t>(size), 0)) {
    return Unexpected("cannot be mapped: the host has no room for " + std::to_string(size) +
                      " bytes");
  }
  // Every range below lies inside the block just mapped (CheckLayout), so none of this fails.
  if (pe.sizeOfHeaders != 0) {
    (void)memory.Protect("headers", at, pe.sizeOfHeaders, ACCESS_READ);
    std::memcpy(memory.Load(at, pe.sizeOfHeaders), file.data(), pe.sizeOfHeaders);
  }
  for (const PeSection& section : pe.sections) {
    if (section.extent() == 0) continue;
    const std::uint32_t address = at + section.virtualAddress;
    (void)memory.Protect(section.name, address, section.extent(), AccessOf(section));
    if (section.fileBytes() != 0) {
      std::memcpy(memory.Load(address, section.fileBytes()), file.data() + section.rawOffset,
                  section.fileBytes());
    }
  }
  const std::uint32_t delta = at - pe.imageBase;
  if (delta != 0) {
    for (const std::uint32_t rva : pe.relocations) {
      std::uint8_t* word = memory.Load(at + rva, 4);
      std::uint32_t value = 0;
      std::memcpy(&value, word, 4);  // the guest and this host are both little-endian
      value += delta;
      std::memcpy(word, &value, 4);
    }
  }

  LoadedProgram program;
  program.base = at;
  program.size = static_cast<std::uint32_t>(size);
  program.entry = at + pe.entryRva;
  for (const PeImportLibrary& library : pe.libraries) {
    for (const PeImport& import : library.imports) {
      program.imports.push_back(
          {library.name, import.name, import.ordinal, import.byOrdinal, at + import.slotRva});
    }
  }
  return program;
}

}  // namespace fw::emulator

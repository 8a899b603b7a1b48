// A PE file's resource directory walked with every read bounds-checked: the file is outside input.
#include "tools/pe_resources.h"

#include <optional>

namespace fw::tools {
namespace {

// Any real program holds a handful; more is a directory that loops or is garbage.
constexpr std::size_t MAX_ENTRIES = 4096;
constexpr std::size_t RESOURCE_DIRECTORY_INDEX = 2;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;

std::optional<std::uint32_t> Read(std::span<const std::uint8_t> bytes, std::size_t at,
                                  std::size_t width) {
  if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}
std::optional<std::uint32_t> U16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Read(bytes, at, 2);
}
std::optional<std::uint32_t> U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Read(bytes, at, 4);
}

struct Section {
  std::uint32_t address;
  std::uint32_t rawSize;
  std::uint32_t rawOffset;
};

class Image {
 public:
  Image(std::span<const std::uint8_t> file, std::vector<Section> sections)
      : file_(file), sections_(std::move(sections)) {}

  // The size bytes at relative virtual address rva, when a section's file bytes hold them all.
  std::optional<std::span<const std::uint8_t>> At(std::uint32_t rva, std::uint32_t size) const {
    for (const Section& section : sections_) {
      if (rva < section.address) continue;
      const std::uint64_t into = std::uint64_t{rva} - section.address;
      if (into + size > section.rawSize) continue;
      const std::uint64_t offset = std::uint64_t{section.rawOffset} + into;
      if (offset + size > file_.size()) return std::nullopt;
      return file_.subspan(static_cast<std::size_t>(offset), size);
    }
    return std::nullopt;
  }

 private:
  std::span<const std::uint8_t> file_;
  std::vector<Section> sections_;
};

struct DirectoryEntry {
  std::uint32_t name;    // an id, or with HIGH_BIT the offset of a name
  std::uint32_t target;  // with HIGH_BIT a subdirectory's offset, else a data entry's
};

// The entries of the directory at offset in the resource section.
Expected<std::vector<DirectoryEntry>> Entries(std::span<const std::uint8_t> rsrc,
                                              std::uint32_t offset, std::size_t* budget) {
  const auto named = U16(rsrc, std::size_t{offset} + 12);
  const auto numbered = U16(rsrc, std::size_t{offset} + 14);
  if (!named || !numbered) return Unexpected("a resource directory lies outside the file");
  const std::size_t count = std::size_t{*named} + *numbered;
  if (count > *budget) return Unexpected("the resource directory has too many entries");
  *budget -= count;
  std::vector<DirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = std::size_t{offset} + 16 + i * 8;
    const auto name = U32(rsrc, at);
    const auto target = U32(rsrc, at + 4);
    if (!name || !target) return Unexpected("a resource directory entry lies outside the file");
    entries.push_back({*name, *target});
  }
  return entries;
}

// A type's name as text: UTF-16 code units below 0x80 as they are, others as '?'.
Expected<std::string> TypeName(std::span<const std::uint8_t> rsrc, std::uint32_t name) {
  if ((name & HIGH_BIT) == 0) return "#" + std::to_string(name);
  const std::size_t at = name & ~HIGH_BIT;
  const auto length = U16(rsrc, at);
  if (!length) return Unexpected("a resource type's name lies outside the file");
  std::string text;
  for (std::size_t i = 0; i < *length; ++i) {
    const auto unit = U16(rsrc, at + 2 + i * 2);
    if (!unit) return Unexpected("a resource type's name lies outside the file");
    text.push_back(*unit < 0x80 ? static_cast<char>(*unit) : '?');
  }
  return text;
}

Expected<Image> ReadImage(std::span<const std::uint8_t> file, std::uint32_t* rsrcRva,
                          std::uint32_t* rsrcSize) {
  const auto mz = U16(file, 0);
  if (!mz || *mz != 0x5A4D) return Unexpected("no MZ header: not a Windows program");
  const auto peAt = U32(file, 0x3C);
  const auto signature = peAt ? U32(file, *peAt) : std::nullopt;
  if (!signature || *signature != 0x00004550) {
    return Unexpected("no PE signature: not a Windows program");
  }
  const std::size_t coff = std::size_t{*peAt} + 4;
  const auto sectionCount = U16(file, coff + 2);
  const auto optionalSize = U16(file, coff + 16);
  const std::size_t optional = coff + 20;
  const auto magic = U16(file, optional);
  if (!sectionCount || !optionalSize || !magic) return Unexpected("the PE header is cut short");
  std::size_t directories = 0;
  if (*magic == 0x10B) {
    directories = 92;
  } else if (*magic == 0x20B) {
    directories = 108;
  } else {
    return Unexpected("the PE optional header is neither PE32 nor PE32+");
  }
  const auto directoryCount = U32(file, optional + directories);
  if (!directoryCount || *directoryCount <= RESOURCE_DIRECTORY_INDEX ||
      directories + 4 + (RESOURCE_DIRECTORY_INDEX + 1) * 8 > *optionalSize) {
    return Unexpected("the program has no resource directory");
  }
  const std::size_t resourceEntry = optional + directories + 4 + RESOURCE_DIRECTORY_INDEX * 8;
  const auto rva = U32(file, resourceEntry);
  const auto size = U32(file, resourceEntry + 4);
  if (!rva || !size || *rva == 0 || *size == 0) {
    return Unexpected("the program has no resource directory");
  }
  std::vector<Section> sections;
  const std::size_t table = optional + *optionalSize;
  for (std::size_t i = 0; i < *sectionCount; ++i) {
    const std::size_t at = table + i * 40;
    const auto address = U32(file, at + 12);
    const auto rawSize = U32(file, at + 16);
    const auto rawOffset = U32(file, at + 20);
    if (!address || !rawSize || !rawOffset) return Unexpected("the section table is cut short");
    sections.push_back({*address, *rawSize, *rawOffset});
  }
  *rsrcRva = *rva;
  *rsrcSize = *size;
  return Image(file, std::move(sections));
}

}  // namespace

Expected<std::vector<PeResource>> ReadPeResources(std::span<const std::uint8_t> file) {
  std::uint32_t rsrcRva = 0;
  std::uint32_t rsrcSize = 0;
  const Expected<Image> image = ReadImage(file, &rsrcRva, &rsrcSize);
  if (!image) return Unexpected(image.error());
  const auto rsrc = image->At(rsrcRva, rsrcSize);
  if (!rsrc) return Unexpected("the resource directory lies outside the file");

  std::size_t budget = MAX_ENTRIES;
  std::vector<PeResource> resources;
  const auto types = Entries(*rsrc, 0, &budget);
  if (!types) return Unexpected(types.error());
  for (const DirectoryEntry& type : *types) {
    if ((type.target & HIGH_BIT) == 0) return Unexpected("a resource type is no directory");
    const Expected<std::string> typeName = TypeName(*rsrc, type.name);
    if (!typeName) return Unexpected(typeName.error());
    const auto ids = Entries(*rsrc, type.target & ~HIGH_BIT, &budget);
    if (!ids) return Unexpected(ids.error());
    for (const DirectoryEntry& id : *ids) {
      if ((id.target & HIGH_BIT) == 0) return Unexpected("a resource id is no directory");
      // Resources filed under a name, not a number, are none of the payload's.
      if ((id.name & HIGH_BIT) != 0) continue;
      const auto languages = Entries(*rsrc, id.target & ~HIGH_BIT, &budget);
      if (!languages) return Unexpected(languages.error());
      if (languages->empty() || ((*languages)[0].target & HIGH_BIT) != 0) {
        return Unexpected("resource " + *typeName + " " + std::to_string(id.name) +
                          " has no data entry");
      }
      const std::size_t data = (*languages)[0].target;
      const auto dataRva = U32(*rsrc, data);
      const auto dataSize = U32(*rsrc, data + 4);
      if (!dataRva || !dataSize) return Unexpected("a resource data entry lies outside the file");
      const auto bytes = image->At(*dataRva, *dataSize);
      if (!bytes) {
        return Unexpected("the bytes of resource " + *typeName + " " + std::to_string(id.name) +
                          " lie outside the file");
      }
      resources.push_back({*typeName, id.name, *bytes});
    }
  }
  return resources;
}

}  // namespace fw::tools

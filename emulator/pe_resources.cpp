// A PE file's resource directory walked with every read bounds-checked: the file is outside input.
#include "emulator/pe_resources.h"

#include <optional>

namespace fw::emulator {
namespace {

// Any real program holds a handful; more is a directory that loops or is garbage.
constexpr std::size_t MAX_ENTRIES = 4096;
constexpr std::uint32_t HIGH_BIT = 0x80000000u;
constexpr std::size_t MAX_TEXT_UNITS = 64;

std::optional<std::uint32_t> U16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return PeField(bytes, at, 2);
}
std::optional<std::uint32_t> U32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return PeField(bytes, at, 4);
}

// The index-th UTF-16LE unit of a name as the file holds it.
char16_t Unit(std::span<const std::uint8_t> name, std::size_t index) {
  return static_cast<char16_t>(name[2 * index] | name[2 * index + 1] << 8);
}

struct DirectoryEntry {
  std::uint32_t name;    // an id, or with HIGH_BIT the offset of a name
  std::uint32_t target;  // with HIGH_BIT a subdirectory's offset, else a data entry's
};

// The entries of the directory at offset in the resource section.
Expected<std::vector<DirectoryEntry>> Entries(std::span<const std::uint8_t> rsrc,
                                              std::uint32_t offset, std::size_t* budget) {
  const auto named = U16(rsrc, std::size_t{offset} + 12);
  const auto numbered = U16(rsrc, std::size_t{offset} + 14);
  if (!named || !numbered) return Unexpected("has a resource directory outside the file");
  const std::size_t count = std::size_t{*named} + *numbered;
  if (count > *budget) return Unexpected("has a resource directory with too many entries");
  *budget -= count;
  std::vector<DirectoryEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = std::size_t{offset} + 16 + i * 8;
    const auto name = U32(rsrc, at);
    const auto target = U32(rsrc, at + 4);
    if (!name || !target) return Unexpected("has a resource directory entry outside the file");
    entries.push_back({*name, *target});
  }
  return entries;
}

Expected<PeResourceType> TypeOf(std::span<const std::uint8_t> rsrc, std::uint32_t name) {
  PeResourceType type;
  if ((name & HIGH_BIT) == 0) {
    type.id = name;
    return type;
  }
  const std::size_t at = name & ~HIGH_BIT;
  const auto length = U16(rsrc, at);
  if (!length || rsrc.size() - at - 2 < std::size_t{*length} * 2) {
    return Unexpected("has a resource type's name outside the file");
  }
  type.named = true;
  type.name = rsrc.subspan(at + 2, std::size_t{*length} * 2);
  return type;
}

}  // namespace

std::u16string PeResourceType::Name() const {
  std::u16string units;
  for (std::size_t i = 0; i < name.size() / 2; ++i) units.push_back(Unit(name, i));
  return units;
}

std::string PeResourceType::Text() const {
  if (!named) return "#" + std::to_string(id);
  std::string text;
  for (std::size_t i = 0; i < name.size() / 2; ++i) {
    if (text.size() == MAX_TEXT_UNITS) return text + "...";
    const char16_t unit = Unit(name, i);
    text.push_back(unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?');
  }
  return text;
}

const PeResource* PeResources::Find(const ResourceQuery& type, std::uint32_t id) const {
  for (const PeResource& resource : entries) {
    if (resource.id == id && types[resource.type].Matches(type)) return &resource;
  }
  return nullptr;
}

const PeResource* PeResources::Find(std::uint32_t numericType, std::uint32_t id) const {
  return Find(ResourceQuery::Number(numericType), id);
}

Expected<PeResources> ReadPeResources(std::span<const std::uint8_t> file,
                                      const PeHeaders& headers) {
  PeResources resources;
  const PeDirectory directory = headers.Directory(PE_DIRECTORY_RESOURCE);
  if (directory.rva == 0 || directory.size == 0) return resources;
  const auto rsrc = headers.FileBytesAt(file, directory.rva, directory.size);
  if (!rsrc) return Unexpected("has its resource directory outside the file");

  std::size_t budget = MAX_ENTRIES;
  const auto types = Entries(*rsrc, 0, &budget);
  if (!types) return Unexpected(types.error());
  for (const DirectoryEntry& typeEntry : *types) {
    if ((typeEntry.target & HIGH_BIT) == 0)
      return Unexpected("has a resource type that is no directory");
    Expected<PeResourceType> type = TypeOf(*rsrc, typeEntry.name);
    if (!type) return Unexpected(type.error());
    const std::size_t typeIndex = resources.types.size();
    resources.types.push_back(*type);
    const auto ids = Entries(*rsrc, typeEntry.target & ~HIGH_BIT, &budget);
    if (!ids) return Unexpected(ids.error());
    for (const DirectoryEntry& id : *ids) {
      if ((id.target & HIGH_BIT) == 0) return Unexpected("has a resource id that is no directory");
      if ((id.name & HIGH_BIT) != 0) continue;
      const auto languages = Entries(*rsrc, id.target & ~HIGH_BIT, &budget);
      if (!languages) return Unexpected(languages.error());
      const auto what = [&] { return "resource " + type->Text() + " " + std::to_string(id.name); };
      if (languages->empty() || ((*languages)[0].target & HIGH_BIT) != 0) {
        return Unexpected("has " + what() + " without a data entry");
      }
      const std::uint32_t data = (*languages)[0].target;
      const auto dataRva = U32(*rsrc, data);
      const auto dataSize = U32(*rsrc, std::size_t{data} + 4);
      if (!dataRva || !dataSize)
        return Unexpected("has the data entry of " + what() + " outside the file");
      const auto bytes = headers.FileBytesAt(file, *dataRva, *dataSize);
      if (!bytes) return Unexpected("has the bytes of " + what() + " outside the file");
      resources.entries.push_back({typeIndex, id.name, directory.rva + data, *dataRva, *bytes});
    }
  }
  return resources;
}

Expected<PeResources> ReadPeResources(std::span<const std::uint8_t> file) {
  const Expected<PeHeaders> headers = ReadPeHeaders(file);
  if (!headers) return Unexpected(headers.error());
  return ReadPeResources(file, *headers);
}

}  // namespace fw::emulator

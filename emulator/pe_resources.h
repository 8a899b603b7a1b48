// The resources of a Windows program file (PE), every offset checked against the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/pe_file.h"
#include "platform/host/expected.h"
#include "platform/resource_name.h"

namespace fw::emulator {

// A resource type: a number, or a name held as the file holds it (UTF-16LE units, a view into
// the file), so that a long name costs nothing per resource filed under it.
struct PeResourceType {
  bool named = false;
  std::uint32_t id = 0;                // a numeric type
  std::span<const std::uint8_t> name;  // a named type's units, two bytes each

  std::u16string Name() const;
  // For messages: the name with control units and those past ASCII as '?', cut at 64 units;
  // "#N" for a number.
  std::string Text() const;
  // The name's units are gathered only for a named type.
  bool Matches(const ResourceQuery& type) const {
    return named ? type.Matches(true, 0, TextView(Name())) : type.Matches(false, id, TextView());
  }
};

// One resource filed under a numeric id, its first language's data.
struct PeResource {
  std::size_t type = 0;  // index into PeResources::types
  std::uint32_t id = 0;
  std::uint32_t dataEntryRva = 0;       // FindResource's answer: its data entry's address
  std::uint32_t dataRva = 0;            // LoadResource's answer
  std::span<const std::uint8_t> bytes;  // a view into the file, SizeofResource's size
};

struct PeResources {
  std::vector<PeResourceType> types;  // in directory order
  std::vector<PeResource> entries;    // in directory order

  // The resource of that type (as FindResource takes it) and numeric id; null when there is none.
  const PeResource* Find(const ResourceQuery& type, std::uint32_t id) const;
  const PeResource* Find(std::u16string_view type, std::uint32_t id) const {
    return Find(ResourceQuery::Text(type), id);
  }
  const PeResource* Find(std::uint32_t numericType, std::uint32_t id) const;
  const PeResourceType& TypeOf(const PeResource& resource) const { return types[resource.type]; }
};

// The resources of file that have numeric ids (resources filed under a name are none of the
// payload's); an error that reads after the file's name when the directory points outside it.
// Without a resource directory there are no resources.
Expected<PeResources> ReadPeResources(std::span<const std::uint8_t> file, const PeHeaders& headers);
// As above, reading the headers first: a PE32 or a PE32+ file.
Expected<PeResources> ReadPeResources(std::span<const std::uint8_t> file);

}  // namespace fw::emulator

// The one reader and the one writer of host files for every tool: a path is outside input, so
// only regular files are read, within a bound, and a file is written as a new file moved into
// place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/expected.h"

namespace fw {

// Writes all of bytes to fd, again where a signal interrupted it; *done (when given) is how many
// reached it. False on a write error.
bool WriteAll(int fd, const void* bytes, std::size_t count, std::size_t* done = nullptr);

// How one file is read.
struct HostRead {
  std::uint64_t maxBytes = 0;  // a larger file is refused, before reading when its size says so
  // The bound in words, for the refusal "N bytes, more than <limit>"; empty: "<maxBytes> bytes".
  std::string limit;
  // A symbolic link at the path is followed (a file the user named); else it is refused, as for
  // a part of a folder the tool owns.
  bool followLinks = false;
  std::string name;  // how the refusal names the file; empty: the path as given
};

// The whole file, or one line "<name>: <why>": it cannot be opened ("cannot be read: <error>"),
// is a symbolic link that is not followed, is not a regular file (a FIFO, a device or a folder,
// refused without waiting on it or reading from it), is larger than the bound (a sparse file too:
// its size is checked first, and what is read is capped at the bound), or a read failed.
Expected<std::string> ReadHostFile(const std::filesystem::path& file, const HostRead& how);
Expected<std::vector<std::uint8_t>> ReadHostBytes(const std::filesystem::path& file,
                                                  const HostRead& how);
// The file read as ReadHostBytes reads it, with the same refusals, but handed to piece in order a
// piece at a time and never held whole: for a large file that is only digested. Its length. A
// refusal can come after some pieces (a file that grew past the bound while it was read).
Expected<std::uint64_t> ReadHostPieces(
    const std::filesystem::path& file, const HostRead& how,
    const std::function<void(std::span<const std::uint8_t>)>& piece);
// The same with the bound alone, the file named by its path and a link at it followed: the parts
// of a device folder, whose links leading outside a run refuses before it reads them.
Expected<std::string> ReadHostFile(const std::filesystem::path& file, std::uint64_t maxBytes);

// A file written whole under a new name beside its target (made by this open alone, never
// through a link) and moved over the target once written and synced: a crash or kill leaves the
// old file or the new one, a symbolic or hard link at the target is replaced and what it led to
// stays as it was, and a FIFO, device or folder at the target is refused without being opened.
class HostFileWriter {
 public:
  // The writer for target, its new file made; or why not, in words that follow "cannot write
  // <target>: " (a FIFO there, the folder missing, ...).
  static Expected<HostFileWriter> Begin(const std::filesystem::path& target);

  HostFileWriter(HostFileWriter&&) noexcept;
  HostFileWriter& operator=(HostFileWriter&&) noexcept;
  HostFileWriter(const HostFileWriter&) = delete;
  HostFileWriter& operator=(const HostFileWriter&) = delete;
  // Not committed: the new file is removed, the target left as it was.
  ~HostFileWriter();

  // Appends to the new file; a failure is kept and told by Commit.
  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::string_view text);
  // The new file as a stream, for a writer that prints as it goes (a trace).
  std::ostream& stream();

  // Syncs the new file, moves it over the target (with the target's permissions, when it was a
  // regular file) and syncs the folder; or the first write error, or why the move failed, in
  // the same words as Begin's (the new file removed), or that the folder could not be synced
  // (the new file in place, but perhaps not after a host crash).
  Expected<void> Commit();

  const std::filesystem::path& target() const;

 private:
  struct State;
  explicit HostFileWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The file replaced by bytes through a HostFileWriter; on failure the old file is untouched, and
// the line is "cannot write <file>: <why>".
Expected<void> ReplaceHostFile(const std::filesystem::path& file, std::string_view bytes);

// What a file of this st_mode is, for a refusal: "a FIFO", "a folder", "a character device", ...
std::string HostFileKind(unsigned mode);

}  // namespace fw

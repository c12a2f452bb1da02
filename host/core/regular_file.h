// Reading local files without trusting what sits at their names: only a
// regular file is read (a FIFO, a device or a folder is refused at once,
// never waited on), only up to a size that fits what the file can hold, and
// the program's own files are not read through a link. A damaged file of the
// program's is moved aside under a name of its own, so that nothing saves
// over it and the user can still find it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/core/result.h"

namespace pell {

// Whether a link at the name is followed: the program's own files are read
// as the program wrote them (Refuse), the user's or the system's as placed.
enum class LinkRule { Refuse, Follow };

// An open file, closed with the object.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();
  int get() const { return fd_; }

 private:
  int fd_;
};

// `path` opened for reading when it is a regular file. The open never waits
// (no FIFO or device can hang it). Error kind NotFound when there is no entry
// at all; otherwise the reason ("a link, not a regular file", "not a regular
// file", or the system's text, "Is a directory" for a folder).
Result<OpenFile> open_regular_file(const std::filesystem::path& path, LinkRule links = LinkRule::Refuse);

// The whole content of such a file, refused when longer than `limit` bytes
// (before anything is read when its size says so). Errors as above, or
// "longer than <limit> bytes".
Result<std::string> read_regular_file(const std::filesystem::path& path, size_t limit,
                                      LinkRule links = LinkRule::Refuse);

// Renames `path` (whatever kind of entry) to "<path>.damaged-<UTC time>", a
// number added when that is taken, never replacing anything. Answers the new
// name; error: the system's text, or "no free name".
Result<std::filesystem::path> set_aside_damaged(const std::filesystem::path& path);

// One of the program's own small files: its content (`text`), or no text when
// there is none. One that cannot be read (see read_regular_file) is set aside
// and counts as absent; `set_aside` says why and where. Error: such a file
// that could not be set aside (the reason, then the renaming's text).
struct OwnFileText {
  struct SetAside {
    std::string reason;
    std::filesystem::path aside;
  };
  std::optional<std::string> text;
  std::optional<SetAside> set_aside;
};
Result<OwnFileText> read_own_file(const std::filesystem::path& path, size_t limit);

}  // namespace pell

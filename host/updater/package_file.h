// The downloaded package on disk, not in memory: a private temporary file
// (mode 0600, created exclusively and without a name, so no other process can
// open it and nothing is left behind when the program ends), read back through
// a read-only mapping once the download is complete.
#pragma once

#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

class PackageFile {
 public:
  // A new empty file in the system's temporary folder.
  static Result<PackageFile> create();

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile();

  int fd() const { return fd_; }

  // Maps what was written so far; the view lives as long as this object.
  Result<std::string_view> contents();

 private:
  explicit PackageFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  void* map_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pell::updater

/*
 * Unpacks a gzip-compressed tar archive in memory and returns the bytes of the regular file named
 * kPackagedExecutable. gunzip inflates the whole input into one string. extract_executable then
 * walks the 512-byte tar headers, reading each entry's size with octal and its name with
 * field_text. It joins a ustar prefix to the name and strips a leading "./" before comparing. Any
 * other entry is skipped by its size rounded up to whole blocks.
 */
#include "package_archive.h"

#include <zlib.h>

#include <cstring>

namespace pell::updater {
namespace {

constexpr size_t kBlock = 512;

Result<std::string> gunzip(std::string_view data) {
  z_stream stream{};
  // 16 + MAX_WBITS makes zlib expect a gzip wrapper, with the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return make_error("the update package cannot be unpacked");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[64 * 1024];
  int status = Z_OK;
  // Each pass reuses the 64 KiB buffer and appends only what inflate produced. The loop ends on
  // Z_STREAM_END or on any other status.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the data ended early
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return make_error("the update package is not a complete gzip file");
  return out;
}

// A tar header's octal number field.
bool octal(const char* field, size_t width, uint64_t& value) {
  value = 0;
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  // Leading spaces are skipped, and parsing stops at the first non-octal byte, such as the NUL or
  // space that ends the field; "0000644" gives 6*64 + 4*8 + 4 = 420. The result is false when no
  // digit is found.
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, any = true) value = value * 8 + (field[i] - '0');
  return any;
}

// strnlen stops at the first NUL or at width, so a 100-byte name field with no NUL keeps all 100
// bytes.
std::string field_text(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

Result<std::string> extract_executable(std::string_view tar_gz) {
  auto tar = gunzip(tar_gz);
  if (!tar) return std::move(tar).take_error();
  std::string_view rest = *tar;
  while (rest.size() >= kBlock) {
    const char* header = rest.data();
    // An entry's name never starts with NUL, so a zero first byte marks the end of the archive.
    if (header[0] == '\0') break;  // the closing zero blocks
    uint64_t size = 0;
    if (!octal(header + 124, 12, size)) return make_error("the update package is not a tar archive");
    std::string name = field_text(header, 100);
    if (std::memcmp(header + 257, "ustar", 5) == 0) {
      std::string prefix = field_text(header + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    if (name.starts_with("./")) name.erase(0, 2);
    char type = header[156];
    rest.remove_prefix(kBlock);
    // An entry larger than what is left after its header is refused rather than returned short.
    if (size > rest.size()) return make_error("the update package's archive is cut short");
    // Type '0' or NUL is a regular file, so a directory or link with the same name is skipped.
    if (name == kPackagedExecutable && (type == '0' || type == '\0')) return std::string(rest.substr(0, size));
    // The data is padded to whole blocks, so a size of 1000 skips (1000 + 511) / 512 * 512 = 1024
    // bytes. The min stops at the end when the last padding is missing.
    rest.remove_prefix(std::min<uint64_t>(rest.size(), (size + kBlock - 1) / kBlock * kBlock));
  }
  return make_error(std::string("the update package holds no file named ") + kPackagedExecutable);
}

}  // namespace pell::updater

// The page's files, embedded in the executable Brotli-compressed, and the
// lookup the `pell://` scheme serves them by. No GTK here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell {

struct EmbeddedAsset {
  const char* path;             // from the site root, with a leading "/"
  const unsigned char* data;    // Brotli stream
  size_t size;                  // bytes in `data`
  size_t raw_size;              // bytes once decompressed
};

// Entries sorted by path (byte order); fixed at build time.
struct AssetTable {
  const EmbeddedAsset* entries;
  size_t count;
  // One per script asset, "'sha256-" + Base64 of the SHA-256 of its bytes + "'",
  // in the order of the scripts' paths compared without regard to case. Ready
  // for a content security policy; the program sets none, so nothing sends them.
  const char* const* script_hashes = nullptr;
  size_t script_hash_count = 0;
  const EmbeddedAsset* find(std::string_view path) const;
};

// The table the build generated from the page's build output.
const AssetTable& embedded_assets();
// The AI window's chat page, served apart on an origin of its own.
const AssetTable& embedded_ai_page_assets();

struct ServedAsset {
  std::string path;          // the key that answered
  std::string bytes;         // decompressed
  std::string content_type;  // from the key's extension
};

// Resolves a request path: a trailing "/" is dropped ("" means the page); the
// path is tried as is, then with ".html", then with "/index.html"; anything
// else gets "/index.html". Fails only when that page is missing or an entry
// does not decompress.
Result<ServedAsset> lookup_asset(const AssetTable& table, std::string_view request_path);

// The content type for a file name's extension (application/octet-stream when unknown).
std::string content_type_for(std::string_view path);

Result<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t raw_size);

}  // namespace pell

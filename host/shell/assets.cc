/*
 * Serves embedded page files. A request path is normalised and tried under a few candidate keys
 * against the sorted table. The matching Brotli entry is decompressed into a buffer of its
 * recorded raw size, and the content type comes from the key's extension.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace pell {

namespace {
constexpr std::string_view kPage = "/index.html";
}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  const EmbeddedAsset* end = entries + count;
  // lower_bound needs entries sorted by path in byte order. It yields the first path not less than
  // the request, which is a match only if equal.
  const EmbeddedAsset* it =
      std::lower_bound(entries, end, path, [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != end && it->path == path ? it : nullptr;
}

Result<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t raw_size) {
  // The buffer is sized from raw_size up front. A stream needing more room fails the decoder, and
  // one yielding fewer bytes fails the size check.
  std::string out(raw_size, '\0');
  size_t out_size = raw_size;
  auto* dest = reinterpret_cast<uint8_t*>(out.data());
  if (BrotliDecoderDecompress(size, data, &out_size, dest) != BROTLI_DECODER_RESULT_SUCCESS || out_size != raw_size) {
    return make_error("corrupt embedded asset");
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},       {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".map", "application/json"},
      {".png", "image/png"},        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},     {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},     {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".otf", "font/otf"},        {".wasm", "application/wasm"},
      {".txt", "text/plain"},       {".webmanifest", "application/manifest+json"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot counts only in the last path segment, so "/dir.d/file" gets the default.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return std::string(type);
  }
  return "application/octet-stream";
}

Result<ServedAsset> lookup_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  // Only one trailing slash is dropped, and "/" becomes empty and then the page.
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = kPage;
  // Lets "assets/x.js" match the key "/assets/x.js".
  if (path.front() != '/') path.insert(path.begin(), '/');

  const EmbeddedAsset* found = nullptr;
  // The order is exact, then with ".html", then a folder's index, and finally the page. So "/docs"
  // finds "/docs/index.html" and unknown routes get "/index.html".
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string(kPage)}) {
    if ((found = table.find(candidate)) != nullptr) break;
  }
  if (found == nullptr) return make_error("asset not found: " + std::string(request_path));
  auto bytes = brotli_decompress(found->data, found->size, found->raw_size);
  if (!bytes) return std::move(bytes).take_error();
  return ServedAsset{found->path, std::move(bytes).value(), content_type_for(found->path)};
}

}  // namespace pell

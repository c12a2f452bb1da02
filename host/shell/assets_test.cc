// The asset lookup: routes fall back to the page, every embedded file is served
// byte for byte as built, content types follow the extension.
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace pell {
namespace {

namespace fs = std::filesystem;

// Compresses at quality 5 into a buffer of the encoder's worst-case bound, then shrinks it to what
// was written. A failed compress fails the calling test.
std::vector<unsigned char> pack(const std::string& raw) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table with the shapes the lookup distinguishes.
struct SampleTable {
  // Entries point into `packed` and `raws`, so they stay valid only while this object lives and
  // those vectors are not grown afterwards. kPaths is already in byte order, as find's binary
  // search requires.
  SampleTable() {
    for (const char* path : {"/about.html", "/assets/index-AbCd1234.js", "/docs/index.html", "/index.html"}) {
      raws.push_back(std::string("content of ") + path);
      packed.push_back(pack(raws.back()));
    }
    for (size_t i = 0; i < raws.size(); ++i) {
      static const char* kPaths[] = {"/about.html", "/assets/index-AbCd1234.js", "/docs/index.html", "/index.html"};
      entries.push_back({kPaths[i], packed[i].data(), packed[i].size(), raws[i].size()});
    }
    // Only the entries and count are set, so the script hashes stay empty.
    table = {entries.data(), entries.size()};
  }
  std::vector<std::string> raws;
  std::vector<std::vector<unsigned char>> packed;
  std::vector<EmbeddedAsset> entries;
  AssetTable table{};
};

// "/about" resolves through ".html" and "/docs" through "/index.html". A missing asset, an unknown
// route and a ".." path all fall back to the page, since no key matches them.
TEST(AssetLookup, ResolvesPathsInOrder) {
  SampleTable sample;
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"assets/index-AbCd1234.js", "/assets/index-AbCd1234.js"},
      {"/assets/missing-00000000.js", "/index.html"},
      {"/overview", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
  };
  for (const auto& c : cases) {
    auto served = lookup_asset(sample.table, c.request);
    ASSERT_TRUE(served.ok()) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->bytes, std::string("content of ") + c.served) << c.request;
  }
}

// Junk bytes claiming 40 raw bytes fail to decompress, and a count of zero leaves no page to fall
// back on.
TEST(AssetLookup, FailsWithoutPageOrOnCorruptEntry) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  EmbeddedAsset corrupt[] = {{"/index.html", junk, sizeof junk, 40}};
  EXPECT_FALSE(lookup_asset(AssetTable{corrupt, 1}, "/").ok());
  EXPECT_FALSE(lookup_asset(AssetTable{corrupt, 0}, "/").ok());
}

// The extension match ignores case (".CSS"), and a dot in a folder name does not count.
TEST(AssetLookup, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},        {"/assets/a-12345678.js", "text/javascript"},
      {"/assets/a-12345678.CSS", "text/css"}, {"/assets/face-12345678.png", "image/png"},
      {"/assets/f-12345678.woff2", "font/woff2"}, {"/assets/i-12345678.svg", "image/svg+xml"},
      {"/LICENSE", "application/octet-stream"}, {"/dir.d/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

// A generated table against the folder it was built from.
void expect_table_of_folder(const AssetTable& table, const fs::path& source) {
  // Checks both directions. Every regular file under source is served at "/" plus its relative
  // path with identical bytes, and the table holds no key absent from disk.
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    // generic_string uses '/' separators, so keys have the same form as the table's.
    std::string key = "/" + fs::relative(entry.path(), source).generic_string();
    on_disk.insert(key);
    std::ifstream in(entry.path(), std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), {});
    auto served = lookup_asset(table, key);
    ASSERT_TRUE(served.ok()) << key;
    EXPECT_EQ(served->path, key);
    EXPECT_TRUE(served->bytes == raw) << key << " differs from the built file";
  }
  std::set<std::string> embedded;
  for (size_t i = 0; i < table.count; ++i) {
    embedded.insert(table.entries[i].path);
    // Strictly less also rules out duplicate paths.
    if (i > 0) { EXPECT_LT(std::string(table.entries[i - 1].path), table.entries[i].path) << "table not sorted"; }
  }
  EXPECT_EQ(embedded, on_disk);
  ASSERT_TRUE(table.find("/index.html") != nullptr);
}

TEST(EmbeddedAssets, EveryFileServedAsBuilt) { expect_table_of_folder(embedded_assets(), PELL_ASSET_SOURCE_DIR); }

// The AI window's chat page is a table of its own: none of the program's pages are in it.
TEST(EmbeddedAssets, TheAiPageIsATableApart) {
  // The chat page's "/ai" route falls back to its own index, whose bytes must differ from the
  // program's page.
  expect_table_of_folder(embedded_ai_page_assets(), PELL_AI_PAGE_SOURCE_DIR);
  auto page = lookup_asset(embedded_ai_page_assets(), "/ai");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page->path, "/index.html");
  auto program_page = lookup_asset(embedded_assets(), "/index.html");
  ASSERT_TRUE(program_page.ok());
  EXPECT_FALSE(page->bytes == program_page->bytes);
}

// The digest of what is served, independently of the generator.
std::string sha256_source(const std::string& bytes) {
  // The hash is recomputed without the generator. 32 digest bytes encode to 44 Base64 characters
  // plus a NUL in the 64-byte buffer, so the quoted "'sha256-…'" form is 53 characters.
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

// Collects the .js and .mjs keys and sorts them by lowercase form. The sort is stable, so keys
// equal except for case keep table order. The hash at each index must match that script's served
// bytes.
TEST(EmbeddedAssets, OneScriptHashPerScriptInCaseInsensitiveOrder) {
  const AssetTable& table = embedded_assets();
  std::vector<std::string> scripts;
  for (size_t i = 0; i < table.count; ++i) {
    std::string path = table.entries[i].path;
    if (path.ends_with(".js") || path.ends_with(".mjs")) scripts.push_back(path);
  }
  auto lower = [](std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::stable_sort(scripts.begin(), scripts.end(), [&](const auto& a, const auto& b) { return lower(a) < lower(b); });
  ASSERT_EQ(table.script_hash_count, scripts.size());
  for (size_t i = 0; i < scripts.size(); ++i) {
    auto served = lookup_asset(table, scripts[i]);
    ASSERT_TRUE(served.ok()) << scripts[i];
    std::string hash = table.script_hashes[i];
    EXPECT_EQ(hash.size(), 53u) << hash;
    EXPECT_EQ(hash, sha256_source(served->bytes)) << scripts[i];
  }
}

// Each route, with a trailing slash or nested, must answer with the page's exact bytes as
// text/html.
TEST(EmbeddedAssets, EveryRouteAnswersThePage) {
  const AssetTable& table = embedded_assets();
  auto page = lookup_asset(table, "/index.html");
  ASSERT_TRUE(page.ok());
  for (const char* route : {"/", "", "/main", "/overview", "/mini", "/mask", "/setting", "/draft", "/ai",
                            "/overview/", "/unknown/deep/route"}) {
    auto served = lookup_asset(table, route);
    ASSERT_TRUE(served.ok()) << route;
    EXPECT_EQ(served->path, "/index.html") << route;
    EXPECT_EQ(served->content_type, "text/html") << route;
    EXPECT_TRUE(served->bytes == page->bytes) << route;
  }
}

}  // namespace
}  // namespace pell

// The sync_metadata.json format (writing and every reading rule) and the MD5
// of a file.
#include "sync/sync_metadata.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// Writes a filled record and the default one, whose empty md5 still appears as "". It then parses
// the written text back and compares it with the defaulted ==, so writer and reader must agree on
// every field.
TEST(SyncMetadataFormat, IsCompactInFieldOrder) {
  SyncMetadata m{3, 1700000000, 4096, "0123456789abcdef0123456789abcdef"};
  EXPECT_EQ(sync_metadata_to_json(m),
            R"({"version":3,"timestamp":1700000000,"size":4096,"md5":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(sync_metadata_to_json({}), R"({"version":0,"timestamp":0,"size":0,"md5":""})");
  auto back = parse_sync_metadata(sync_metadata_to_json(m));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, m);
}

// The accepted texts include keys in any order with an unknown key holding nested values,
// surrounding spaces, and the four-value array form. They also include the largest uint32 and
// uint64 values with a non-ASCII md5, and -0, which reads as zero.
TEST(SyncMetadataFormat, ReadsEveryAcceptedShape) {
  const std::pair<const char*, SyncMetadata> cases[] = {
      {R"({"md5":"ab","size":2,"x":[1,{}],"timestamp":1,"version":7})", {7, 1, 2, "ab"}},
      {R"( {"version":0,"timestamp":0,"size":0,"md5":""} )", {}},
      {R"([4,5,6,"cd"])", {4, 5, 6, "cd"}},
      {R"({"version":4294967295,"timestamp":18446744073709551615,"size":0,"md5":"中"})",
       {4294967295u, 18446744073709551615ull, 0, "中"}},
      {R"({"version":-0,"timestamp":0,"size":0,"md5":""})", {}},
  };
  for (const auto& [text, expected] : cases) {
    auto m = parse_sync_metadata(text);
    // The text is streamed with the error, so a failure names its case.
    ASSERT_TRUE(m.ok()) << text << ": " << m.error();
    EXPECT_EQ(*m, expected) << text;
  }
}

// Only the start of each error is compared. Note that 2^32 in version is a value error, but 2^64
// in timestamp is a type error. A lone 0xFF byte inside a string fails as a parse error before any
// field is looked at.
TEST(SyncMetadataFormat, RefusesWhatItCannotRead) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":1,"timestamp":2,"size":3})", "missing field `md5`"},
      {R"({"version":1,"version":1,"timestamp":2,"size":3,"md5":""})", "duplicate field `version`"},
      {R"({"version":4294967296,"timestamp":2,"size":3,"md5":""})", "invalid value for `version`"},
      {R"({"version":-1,"timestamp":2,"size":3,"md5":""})", "invalid value for `version`"},
      {R"({"version":1,"timestamp":18446744073709551616,"size":3,"md5":""})", "invalid type for `timestamp`"},
      {R"({"version":1,"timestamp":2,"size":3.5,"md5":""})", "invalid type for `size`"},
      {R"({"version":"1","timestamp":2,"size":3,"md5":""})", "invalid type for `version`"},
      {R"({"version":1,"timestamp":2,"size":3,"md5":null})", "invalid type for `md5`"},
      {R"([1,2,3])", "invalid length 3"},
      {R"([1,2,3,"a",5])", "invalid length 5"},
      {R"("text")", "invalid type"},
      {"garbage", "parse error"},
      {"", "parse error"},
      {"{\"version\":1,\"timestamp\":2,\"size\":3,\"md5\":\"\xff\"}", "parse error"},
      {R"({"version":1,"timestamp":2,"size":3,"md5":""} x)", "parse error"},
  };
  for (auto [text, start] : cases) {
    auto m = parse_sync_metadata(text);
    ASSERT_FALSE(m.ok()) << text;
    // rfind(start, 0) only tries position 0, so the result is 0 exactly when the error begins with
    // start; otherwise it is npos.
    EXPECT_EQ(m.error().rfind(start, 0), 0u) << text << ": " << m.error();
  }
}

TEST(FileDigest, MatchesMd5sumAcrossPieceBoundaries) {
  fs::path dir = harness::fresh_temp_dir("md5");
  // The sizes sit around multiples of 4096: an empty file, a short one, one exactly 4096, one byte
  // past it, and three full blocks plus 17.
  for (size_t size : {size_t{0}, size_t{3}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 17}}) {
    fs::path file = dir / ("f" + std::to_string(size));
    {
      std::ofstream out(file, std::ios::binary);
      // Each byte is (i*131+7) mod 256, so the content varies; for example, bytes 0, 1 and 2 are
      // 7, 138 and 13.
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    // md5sum prints the 32 hex digits before the file name, so only the first 32 characters of its
    // line are compared.
    std::string command = "md5sum " + file.string();
    FILE* p = popen(command.c_str(), "r");
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, p));
    pclose(p);
    auto digest = md5_file_hex(file);
    ASSERT_TRUE(digest.ok()) << digest.error();
    EXPECT_EQ(*digest, std::string(line, 32)) << size;
  }
  auto missing = md5_file_hex(dir / "missing");
  ASSERT_FALSE(missing.ok());
  // A missing file's error is the system's text for the missing-file case alone, with no path
  // added.
  EXPECT_EQ(missing.error(), "No such file or directory");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pell

// Bounded reads of whatever sits at a name, on real files: a FIFO, a device,
// a folder, a link, a huge file are refused at once without being read, and
// a damaged file of the program's is set aside.
#include "host/core/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace pell {
namespace {
namespace fs = std::filesystem;

// 4 << 20 is 4194304 bytes, the number the sparse-file case expects in its refusal text.
constexpr size_t kLimit = 4 << 20;

struct RegularFileTest : ::testing::Test {
  RegularFileTest() {
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/pell-regular-XXXXXX";
    root = ::mkdtemp(pattern);
    // Link cases point at this file, and its content equals what the regular-file case writes, so
    // a followed link reads the same text.
    std::ofstream(root / "real") << "{\"a\": 1}";
  }
  ~RegularFileTest() override { fs::remove_all(root); }
  fs::path root;
};

// One row of the table: how to make one kind of entry at a name, and what read_regular_file
// answers under each LinkRule.
struct Planted {
  const char* name;
  std::function<void(const fs::path&, const fs::path&)> plant;  // (at, real file beside it)
  const char* refused;  // the reason when links are refused; nullptr: read
  const char* refused_following;  // the same when links are followed
};

const Planted kPlanted[] = {
    {"a regular file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "{\"a\": 1}"; }, nullptr, nullptr},
    {"a link to a regular file", [](const fs::path& at, const fs::path& real) { fs::create_symlink(real, at); },
     "a link, not a regular file", nullptr},
    {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }, "not a regular file",
     "not a regular file"},
    {"a link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); },
     "a link, not a regular file", "not a regular file"},
    {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "Is a directory",
     "Is a directory"},
    {"a sparse file of 1.5 GB", [](const fs::path& at, const fs::path&) {
       // ftruncate sets a 1.5 GB size without writing any data, so the refusal is expected from
       // the size alone.
       int fd = ::open(at.c_str(), O_WRONLY | O_CREAT, 0600);
       (void)!::ftruncate(fd, 1'500'000'000);
       ::close(fd);
     }, "longer than 4194304 bytes", "longer than 4194304 bytes"},
};

TEST_F(RegularFileTest, OnlyARegularFileWithinTheLimitIsRead) {
  for (const auto& c : kPlanted) {
    for (LinkRule links : {LinkRule::Refuse, LinkRule::Follow}) {
      const char* refused = links == LinkRule::Refuse ? c.refused : c.refused_following;
      SCOPED_TRACE(std::string(c.name) + (links == LinkRule::Refuse ? ", links refused" : ", links followed"));
      // Every case reuses this name, so whatever the previous case planted, a folder included, is
      // removed first; remove_all removes a link itself without following it.
      const fs::path at = root / "settings.json";
      fs::remove_all(at);
      c.plant(at, root / "real");
      auto text = read_regular_file(at, kLimit, links);
      if (refused == nullptr) {
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(*text, "{\"a\": 1}");
      } else {
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error(), refused);
        // A refusal must not look like absence: only a missing entry gives NotFound.
        EXPECT_NE(text.error_kind(), ErrorKind::NotFound);
      }
    }
  }
  auto missing = read_regular_file(root / "missing", kLimit);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
}

// 100 bytes pass a limit of 100 and fail a limit of 99, so the limit includes its last byte.
TEST_F(RegularFileTest, TheLimitHoldsToTheByte) {
  const fs::path at = root / "file";
  std::ofstream(at) << std::string(100, 'x');
  EXPECT_TRUE(read_regular_file(at, 100).ok());
  auto over = read_regular_file(at, 99);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "longer than 99 bytes");
}

TEST_F(RegularFileTest, AnOwnFileThatCannotBeReadIsSetAsideAndCountsAsAbsent) {
  for (const auto& c : kPlanted) {
    SCOPED_TRACE(c.name);
    const fs::path at = root / "sync_server_state.json";
    fs::remove_all(at);
    // Earlier cases leave set-aside entries in the folder, so everything except the link target is
    // removed before planting.
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename() != "real") fs::remove_all(entry.path());
    }
    c.plant(at, root / "real");
    auto read = read_own_file(at, kLimit);
    ASSERT_TRUE(read.ok()) << read.error();
    if (c.refused == nullptr) {
      EXPECT_EQ(read->text, std::optional<std::string>("{\"a\": 1}"));
      EXPECT_FALSE(read->set_aside);
      continue;
    }
    EXPECT_FALSE(read->text);
    ASSERT_TRUE(read->set_aside);
    EXPECT_EQ(read->set_aside->reason, c.refused);
    // rfind at position 0 checks that the new name begins with the old name followed by the
    // damaged suffix.
    EXPECT_EQ(read->set_aside->aside.filename().string().rfind("sync_server_state.json.damaged-", 0), 0u);
    // symlink_status looks at the entry itself, so a moved link or FIFO is checked without being
    // followed or opened.
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(read->set_aside->aside)));
  }
  // A missing own file is neither an error nor set aside.
  auto none = read_own_file(root / "missing", kLimit);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->text);
  EXPECT_FALSE(none->set_aside);
}

}  // namespace
}  // namespace pell

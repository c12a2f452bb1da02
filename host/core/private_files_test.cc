// Private files and folders on real paths, under the usual umask 022.
#include "host/core/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace pell {
namespace {
namespace fs = std::filesystem;

// Gives the entry's own permission bits without following a link; 07777 marks a missing entry, so
// it never matches an expected mode.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
}

struct PrivateFilesTest : ::testing::Test {
  // Under umask 022 new entries would default to 0755 and 0644, so 0700 and 0600 results show that
  // the code sets the modes itself.
  PrivateFilesTest() : former(::umask(022)) {
    char pattern[] = "/tmp/pell-private-XXXXXX";
    root = ::mkdtemp(pattern);
  }
  ~PrivateFilesTest() override {
    fs::remove_all(root);
    ::umask(former);
  }
  mode_t former;
  fs::path root;
};

TEST_F(PrivateFilesTest, FoldersAreMadeForThisUserAlone) {
  fs::path deep = root / "a" / "b" / "c";
  ASSERT_TRUE(create_private_folders(deep).ok());
  for (const fs::path& dir : {root / "a", root / "a" / "b", deep}) EXPECT_EQ(mode_of(dir), 0700u) << dir;
  // Folders that exist keep their mode; a file in the way is the system's error.
  ::chmod((root / "a").c_str(), 0755);
  ASSERT_TRUE(create_private_folders(deep / "d").ok());
  EXPECT_EQ(mode_of(root / "a"), 0755u);
  std::ofstream(root / "file") << "x";
  Status blocked = create_private_folders(root / "file" / "sub");
  ASSERT_FALSE(blocked.ok());
  // The regular file in the path makes the system report ENOTDIR, and its text is the error.
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST_F(PrivateFilesTest, WrittenFilesAreWholeAndPrivate) {
  fs::path file = root / "settings.json";
  std::ofstream(file) << "old";
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_private_file(file, "new text").ok());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new text");
  EXPECT_EQ(mode_of(file), 0600u);
  // A single entry shows the temporary file was renamed over the target and not left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST_F(PrivateFilesTest, TighteningFollowsNoLink) {
  fs::path target = root / "target";
  std::ofstream(target) << "x";
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, root / "link");
  // The call succeeds but changes nothing, because lstat sees a link and not a regular file, so
  // the target keeps 0644.
  ASSERT_TRUE(make_private(root / "link").ok());
  EXPECT_EQ(mode_of(target), 0644u);
  ASSERT_TRUE(make_private(target).ok());
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_TRUE(make_private(root / "missing").ok());
}

}  // namespace
}  // namespace pell

// The name a download is saved under: never outside the folder, never over an
// existing file.
#include "download_name.h"

#include <gtest/gtest.h>

#include <set>

namespace pell {
namespace {

// One row: the name the page suggests, the names already in the folder, and the name expected
// back.
struct Case {
  std::string suggested;
  std::set<std::string> existing;
  std::string saved;
};

TEST(FreeDownloadName, StaysInTheFolderAndTakesTheFirstFreeName) {
  // The rows cover numbering before the last extension, names with no dot or only a leading one,
  // and paths stripped at either separator. For "a/" the last part is empty, so the name becomes
  // "download", and since that is taken it becomes "download (1)".
  const Case cases[] = {
      {"待办（全部）.csv", {}, "待办（全部）.csv"},
      {"待办（全部）.csv", {"待办（全部）.csv"}, "待办（全部） (1).csv"},
      {"待办（全部）.csv", {"待办（全部）.csv", "待办（全部） (1).csv"}, "待办（全部） (2).csv"},
      {"notes", {"notes"}, "notes (1)"},
      {".hidden", {".hidden"}, ".hidden (1)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"../../.bashrc", {}, ".bashrc"},
      {"/etc/passwd", {}, "passwd"},
      {"dir\\evil.md", {}, "evil.md"},
      {"", {}, "download"},
      {"..", {}, "download"},
      {"a/", {"download"}, "download (1)"},
  };
  for (const Case& c : cases) {
    // `taken` answers from the row's set alone, so the file system is never touched.
    auto taken = [&](const std::string& name) { return c.existing.count(name) > 0; };
    // The suggested name is printed on a failure to show which row broke.
    EXPECT_EQ(free_download_name(c.suggested, taken), c.saved) << c.suggested;
  }
}

}  // namespace
}  // namespace pell

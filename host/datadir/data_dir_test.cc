// Which folder becomes the data directory, what the start records and prints,
// and files addressed in it; on real folders.
#include "host/datadir/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/datadir/test_support.h"

namespace pell {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;

struct DataDirTest : ::testing::Test, AppOnTempHome {
  DataDirTest() : AppOnTempHome("datadir"), exe_dir(root / "bin") { fs::create_directories(exe_dir); }

  void store_data_dir(const SortedJson& value) {
    write_file(config_dir / "settings.json", SortedJson{{"dataDir", value}}.dump());
  }
  // The resolved folder and what was printed meanwhile.
  std::pair<std::string, std::string> resolve(const std::optional<fs::path>& exe) {
    ::testing::internal::CaptureStdout();
    auto dir = resolve_data_dir(*app, exe);
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dir.ok()) << dir.error();
    return {dir.ok() ? dir->string() : "", printed};
  }

  fs::path exe_dir;
};

TEST_F(DataDirTest, ResolutionRules) {
  const std::string exe_line = "[Init] executable dir: \"" + exe_dir.string() + "\"\n";
  struct Case {
    const char* name;
    std::optional<SortedJson> stored;
    bool db_in_exe;
    bool db_in_config;
    bool exe_known;
    std::string expected;
    std::string printed;
  };
  const std::string config = config_dir.string();
  const std::string exe = exe_dir.string();
  const Case cases[] = {
      {"stored text, folder missing", SortedJson("/no/such/folder"), true, true, true, "/no/such/folder", ""},
      {"stored empty text", SortedJson(""), true, false, true, "", ""},
      {"stored number ignored", SortedJson(5), false, true, true, config, exe_line},
      {"stored null ignored", SortedJson(nullptr), false, false, true, exe, exe_line},
      {"stored object ignored", SortedJson::object(), true, false, true, exe, exe_line},
      {"both hold the database", std::nullopt, true, true, true, exe, exe_line},
      {"only the config directory", std::nullopt, false, true, true, config, exe_line},
      {"first start", std::nullopt, false, false, true, exe, exe_line},
      {"executable unknown", std::nullopt, false, false, false, config,
       "[Init] could not determine the dir of the executable.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(config_dir);
    fs::remove(exe_dir / "pell.db");
    if (c.stored) store_data_dir(*c.stored);
    if (c.db_in_exe) write_file(exe_dir / "pell.db", "");
    if (c.db_in_config) write_file(config_dir / "pell.db", "");
    make_app();  // a fresh process-wide store each time
    auto [dir, printed] = resolve(c.exe_known ? std::optional(exe_dir) : std::nullopt);
    EXPECT_EQ(dir, c.expected);
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(DataDirTest, AnyEntryNamedLikeTheDatabaseCounts) {
  fs::create_directories(config_dir / "pell.db");
  EXPECT_EQ(resolve(exe_dir).first, config_dir.string());
}

TEST_F(DataDirTest, FirstStartAvoidsAnExecutableFolderThatCannotBeWritten) {
  fs::permissions(exe_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::path expected = config_dir;
  int code = run_unprivileged([&] {
    auto dir = resolve_data_dir(*app, exe_dir);
    return dir.ok() && *dir == expected ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(DataDirTest, StartRecordsAndPrintsTheFolder) {
  fs::path odd = root / "a\\b\"c";
  fs::create_directories(odd);
  ::testing::internal::CaptureStdout();
  auto dir = init_data_dir(*app, odd);
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, odd);
  std::string escaped = "\"" + root.string() + "/a\\\\b\\\"c\"";
  EXPECT_EQ(printed, "[Init] executable dir: " + escaped + "\n[Init] data dir: " + escaped + "\n");
  // Written to the file at once, not only when the delayed save comes.
  EXPECT_EQ(SortedJson::parse(read_file(config_dir / "settings.json")), SortedJson({{"dataDir", odd.string()}}));

  // Later starts keep the stored folder and write it again.
  make_app();
  ::testing::internal::CaptureStdout();
  auto again = init_data_dir(*app, exe_dir);
  printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, odd);
  EXPECT_EQ(printed, "[Init] data dir: " + escaped + "\n");
}

TEST_F(DataDirTest, EscapedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"/plain/目录", "\"/plain/目录\""},
      {"C:\\Users\\pell", "\"C:\\\\Users\\\\pell\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there\nline\r", "\"tab\\there\\nline\\r\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"bell\x07" "del\x7f", "\"bell\\u{7}del\\u{7f}\""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(escaped_path(path), expected);
}

TEST_F(DataDirTest, UnreadableSettingsFailTheStartAndStayUntouched) {
  write_file(config_dir / "settings.json", "{\"dataDir\": \"/x\"");
  ::testing::internal::CaptureStdout();
  auto dir = init_data_dir(*app, exe_dir);
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(dir.ok());
  EXPECT_NE(dir.error().find("failed to parse store file"), std::string::npos) << dir.error();
  EXPECT_EQ(printed, "");
  app->run_event(RunEvent::Exit);
  EXPECT_EQ(read_file(config_dir / "settings.json"), "{\"dataDir\": \"/x\"");
}

TEST_F(DataDirTest, InvalidUnicodeFolderFailsTheStart) {
  fs::path bad = root / "bad\xff";
  fs::create_directories(bad);
  ::testing::internal::CaptureStdout();
  auto dir = init_data_dir(*app, bad);
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(dir.ok());
  EXPECT_NE(dir.error().find("not valid Unicode"), std::string::npos);
  EXPECT_FALSE(fs::exists(config_dir / "settings.json"));
}

TEST_F(DataDirTest, DataFilePathCreatesTheFolderOnce) {
  fs::path data = root / "data" / "nested";
  store_data_dir(SortedJson(data.string()));
  for (int i = 0; i < 2; ++i) {
    auto path = data_file_path(*app, "sync_metadata.json");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, data / "sync_metadata.json");
    EXPECT_TRUE(fs::is_directory(data));
  }
  EXPECT_TRUE(fs::is_empty(data));

  // A file standing where the folder should be.
  write_file(root / "file", "x");
  auto store = open_settings_store(*app);
  ASSERT_TRUE(store.ok());
  (*store)->set("dataDir", (root / "file" / "sub").string());
  auto blocked = data_file_path(*app, "pell.db");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Not a directory");
}

}  // namespace
}  // namespace pell

// Which folder becomes the data directory, what the start records and prints,
// and files addressed in it; on real folders.
#include "host/datadir/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "host/datadir/startup_texts.h"
#include "host/datadir/test_support.h"
#include "host/sql/sqlite.h"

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

// init_data_dir with what it printed on standard output and standard error.
struct Start {
  Result<fs::path> dir;
  std::string out;
  std::string err;
};
Start start(App& app, const std::optional<fs::path>& exe) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto dir = init_data_dir(app, exe);
  std::string out = ::testing::internal::GetCapturedStdout();
  return {std::move(dir), out, ::testing::internal::GetCapturedStderr()};
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
}

TEST_F(DataDirTest, DamagedSettingsAreToldAndTheRecordedFolderKept) {
  fs::path data = root / "my-data";
  fs::create_directories(data);
  store_data_dir(SortedJson(data.string()));
  ASSERT_TRUE(start(*app, exe_dir).dir.ok());  // a good start leaves the good copy
  const std::string cases[] = {"", "{\"dataDir\": \"", std::string(40, '\0'), "[]", "{\"dataDir\": [1]}"};
  for (const auto& damage : cases) {
    SCOPED_TRACE(damage);
    write_file(config_dir / "settings.json", damage);
    make_app();
    Start started = start(*app, exe_dir);
    ASSERT_TRUE(started.dir.ok()) << started.dir.error();
    EXPECT_EQ(*started.dir, data);
    ASSERT_EQ(host->shell.notice_boxes.size(), 1u) << started.err << "|" << read_file(config_dir / "settings.json");
    const std::string& told = host->shell.notice_boxes[0].second;
    EXPECT_NE(told.find("设置文件已损坏：" + (config_dir / "settings.json").string()), std::string::npos) << told;
    EXPECT_NE(told.find("已改用上次正常保存的设置"), std::string::npos) << told;
    EXPECT_NE(started.err.find("[Init] settings file damaged: "), std::string::npos) << started.err;
    EXPECT_EQ(SortedJson::parse(read_file(config_dir / "settings.json"))["dataDir"], data.string());
  }
}

TEST_F(DataDirTest, AFolderOfTheWrongTypeIsNeverOverwrittenUntold) {
  // No good copy: the start goes on the defaults, says so, and the file that
  // named the folder is kept aside as it was.
  const std::string original = "{\"dataDir\": {\"path\": \"/media/usb/pell\"}}";
  write_file(config_dir / "settings.json", original);
  Start started = start(*app, exe_dir);
  ASSERT_TRUE(started.dir.ok()) << started.dir.error();
  EXPECT_EQ(*started.dir, exe_dir);
  ASSERT_EQ(host->shell.notice_boxes.size(), 1u);
  const std::string& told = host->shell.notice_boxes[0].second;
  EXPECT_NE(told.find("已按默认设置启动"), std::string::npos) << told;
  std::string aside = told.substr(told.find("损坏的文件已移到：") + std::string("损坏的文件已移到：").size());
  aside = aside.substr(0, aside.find('\n'));
  EXPECT_EQ(read_file(aside), original);
}

TEST_F(DataDirTest, AMissingRecordedFolderIsAskedAboutAndNeverMadeUnasked) {
  fs::path gone = root / "usb" / "pell";
  store_data_dir(SortedJson(gone.string()));
  const std::string settings = read_file(config_dir / "settings.json");
  struct Case {
    const char* name;
    std::vector<int> answers;  // one per box; the last one repeats
    bool ok;
    bool made;
  };
  const Case cases[] = {
      {"closed", {-1}, false, false},
      {"quit", {2}, false, false},
      {"retry, then quit", {0, 2}, false, false},
      {"start an empty database there", {1}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "usb");
    make_app();
    size_t asked = 0;
    host->shell.choose = [&](const std::string&) { return c.answers[std::min(asked++, c.answers.size() - 1)]; };
    Start started = start(*app, exe_dir);
    EXPECT_EQ(started.dir.ok(), c.ok);
    EXPECT_EQ(app->handed_over(), !c.ok);  // a quit ends the start quietly
    EXPECT_EQ(asked, c.answers.size());
    ASSERT_FALSE(host->shell.choice_boxes.empty());
    EXPECT_NE(host->shell.choice_boxes[0].second.find("找不到数据目录：" + gone.string()), std::string::npos);
    EXPECT_NE(started.out.find("[Init] data dir not found: \"" + gone.string() + "\""), std::string::npos);
    EXPECT_EQ(fs::exists(gone), c.made);
    if (c.made) {
      EXPECT_EQ(mode_of(gone), 0700u);
    } else {
      EXPECT_EQ(read_file(config_dir / "settings.json"), settings);
    }
  }

  // The folder put back while the box is up: a retry goes on with it.
  fs::remove_all(root / "usb");
  make_app();
  host->shell.choose = [&](const std::string&) {
    fs::create_directories(gone);
    write_file(gone / "pell.db", "");
    return kMissingFolderRetry;
  };
  Start started = start(*app, exe_dir);
  ASSERT_TRUE(started.dir.ok()) << started.dir.error();
  EXPECT_EQ(*started.dir, gone);
  EXPECT_EQ(host->shell.choice_boxes.size(), 1u);
}

TEST_F(DataDirTest, ARecordedPathThatIsNoFolderFailsNamingIt) {
  write_file(root / "a-file", "x");
  store_data_dir(SortedJson((root / "a-file").string()));
  Start started = start(*app, exe_dir);
  ASSERT_FALSE(started.dir.ok());
  EXPECT_EQ(started.dir.error(), "数据目录不是文件夹：" + (root / "a-file").string());

  // A folder that cannot be made names that folder.
  write_file(root / "blocker", "x");
  fs::path blocked = root / "blocker" / "data";
  store_data_dir(SortedJson(blocked.string()));
  make_app();
  host->shell.choose = [](const std::string&) { return kMissingFolderCreate; };
  started = start(*app, exe_dir);
  ASSERT_FALSE(started.dir.ok());
  EXPECT_EQ(started.dir.error().rfind("无法创建数据目录：" + blocked.string() + "\n(", 0), 0u) << started.dir.error();
}

TEST_F(DataDirTest, TwoRunningCopiesNeverShareAFolder) {
  fs::path shared = root / "shared";
  fs::create_directories(shared);
  store_data_dir(SortedJson(shared.string()));
  // Another copy of the program: an app of its own (the home plays no part in
  // the folder's lock).
  harness::TestHost other;
  other.add(make_store_plugin());

  ASSERT_TRUE(start(*app, exe_dir).dir.ok());
  Start second = start(*other.app, exe_dir);
  ASSERT_FALSE(second.dir.ok());
  EXPECT_EQ(second.dir.error().rfind("数据目录正被另一个运行中的 Pell 待办使用：" + shared.string(), 0), 0u)
      << second.dir.error();
  // The same copy starting its database again keeps its own lock.
  EXPECT_TRUE(start(*app, exe_dir).dir.ok());
  // Once the first copy has ended, the other one may start there.
  make_app();
  EXPECT_TRUE(start(*other.app, exe_dir).dir.ok());
}

// A lock file planted as a link, a folder or a FIFO cannot be locked: the
// start stops and says so, where it once went on without a lock beside
// another copy on the same pell.db.
TEST_F(DataDirTest, ALockThatCannotBeTakenStopsTheStart) {
  const fs::path data = root / "data";
  const fs::path lock = data / kDataDirLockFile;
  const fs::path victim = root / "victim";
  struct Case {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"a link to a file of ours", [&] { fs::create_symlink(victim, lock); }, "a link, not a regular file"},
      {"a link to nowhere", [&] { fs::create_symlink(root / "nowhere", lock); }, "a link, not a regular file"},
      {"a folder", [&] { fs::create_directory(lock); }, "Is a directory"},
      {"a FIFO", [&] { ::mkfifo(lock.c_str(), 0600); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::create_directories(data);
    write_file(victim, "precious");
    c.plant();
    store_data_dir(SortedJson(data.string()));
    for (int copy = 0; copy < 2; ++copy) {  // neither of two copies runs there
      make_app();
      Start started = start(*app, exe_dir);
      ASSERT_FALSE(started.dir.ok());
      EXPECT_EQ(started.dir.error().rfind("数据目录无法使用：" + data.string(), 0), 0u) << started.dir.error();
      EXPECT_NE(started.dir.error().find(lock.string()), std::string::npos) << started.dir.error();
      EXPECT_NE(started.dir.error().find(c.reason), std::string::npos) << started.dir.error();
      EXPECT_NE(started.err.find("[Init] cannot lock the data dir"), std::string::npos) << started.err;
      EXPECT_EQ(started.out.find("[Init] data dir: "), std::string::npos) << started.out;
    }
    EXPECT_EQ(read_file(victim), "precious");
  }
}

// Another account's lock file, and a folder this user may only read, seen by
// an account that cannot bypass file rights ("nobody" when the tests run as
// root): the first stops the start, the second goes on without a lock.
TEST_F(DataDirTest, OnlyAReadOnlyFolderGoesOnWithoutALock) {
  const fs::path theirs = root / "theirs";
  const fs::path read_only = root / "read-only";
  fs::create_directories(theirs);
  fs::create_directories(read_only);
  write_file(theirs / kDataDirLockFile, "");
  ::chmod((theirs / kDataDirLockFile).c_str(), 0444);  // not ours to open for writing
  if (::geteuid() == 0) {
    // Everything but those two is the other account's own.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.path() != theirs / kDataDirLockFile && entry.path() != read_only) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
      }
    }
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
  }
  ::chmod(read_only.c_str(), 0555);
  struct Case {
    fs::path dir;
    bool starts;
    const char* told;  // in the error when it stops, on standard error when it goes on
  };
  const Case cases[] = {
      {theirs, false, "数据目录无法使用："},
      {read_only, true, "[Init] the data dir is read-only, so it takes no lock and saves will fail: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.string());
    int code = run_unprivileged([&] {
      store_data_dir(SortedJson(c.dir.string()));
      make_app();
      Start started = start(*app, exe_dir);
      if (started.dir.ok() != c.starts) return 1;
      const std::string& told = c.starts ? started.err : started.dir.error();
      return told.find(c.told) != std::string::npos ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
  }
  ::chmod(read_only.c_str(), 0755);
}

TEST_F(DataDirTest, TheStartKeepsTheUsersFilesPrivate) {
  mode_t former = ::umask(022);
  fs::path data = root / "data";
  fs::create_directories(data);
  for (const char* name : {"pell.db", "pell.db-wal", "pell.db-shm"}) {
    write_file(data / name, "");
    ::chmod((data / name).c_str(), 0644);
  }
  fs::remove_all(config_dir);
  // A first start with nothing anywhere and no executable folder makes the
  // application config directory the data folder.
  Start first = start(*app, std::nullopt);
  ASSERT_TRUE(first.dir.ok()) << first.dir.error();
  EXPECT_EQ(mode_of(config_dir), 0700u);
  EXPECT_EQ(mode_of(config_dir / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(config_dir / "settings.json.good"), 0600u);

  store_data_dir(SortedJson(data.string()));
  ::chmod((config_dir / "settings.json").c_str(), 0644);
  make_app();
  ASSERT_TRUE(start(*app, exe_dir).dir.ok());
  for (const char* name : {"pell.db", "pell.db-wal", "pell.db-shm"}) EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(config_dir / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(data / kDataDirLockFile), 0600u);
  // A folder the user chose keeps its own mode.
  EXPECT_EQ(mode_of(data), 0755u);
  ::umask(former);
}

TEST(StartupTexts, DatabaseFailuresNameTheFileAndTheCause) {
  const fs::path db = "/home/u/data/pell.db";
  const std::pair<Error, std::string> cases[] = {
      {database_error(26, "file is not a database"), "这个文件不是 Pell 待办的数据库："},
      {database_error(11, "database disk image is malformed"), "数据库文件已损坏："},
      {database_error(779, "database disk image is malformed"), "数据库文件已损坏："},  // CORRUPT_INDEX
      {make_error("migration 12 was previously applied but is missing in the resolved migrations",
                  ErrorKind::NewerVersion),
       "数据库文件由更新版本的 Pell 待办写入，这个版本无法打开，请安装最新版本："},
      {database_error(14, "unable to open database file"), "无法打开数据库文件："},
  };
  for (const auto& [error, opening] : cases) {
    EXPECT_EQ(database_start_failure(db, error), opening + db.string() + "\n(" + error.message + ")");
  }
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

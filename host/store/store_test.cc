// The store through the real router and on real files: command shapes, one
// store shared by host and page, delayed and exit saves, whole-file replacement,
// damaged files set aside for the good copy, private modes, no planted link
// followed, refused paths.
#include "host/store/store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "host/core/durable_file.h"
#include "host/core/private_files.h"
#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using harness::read_file;
using harness::write_file;

// Returns the file's inode number, or 0 when stat fails, so a missing file compares as 0. The
// tests compare inodes before and after a save to tell a file renamed into place from one
// rewritten where it stood.
ino_t inode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Polls for a condition that a background save makes true.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 5s) {
  // The deadline is fixed once and the condition is checked every 5 ms. The last check after the
  // loop lets a condition that became true during the final sleep still count.
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

// Options with auto_save cleared, so no delayed save is scheduled. Changes reach the file when the
// test calls save itself, which lets it read the file right after without polling.
StoreOptions manual_save() {
  StoreOptions options;
  options.auto_save = std::nullopt;
  return options;
}

// Members are built in order, so `home` points XDG_CONFIG_HOME at the temporary folder before
// `host` constructs its App. They are destroyed in reverse, so the host is gone before `home`
// removes the folder. Only the store plugin is registered.
struct StoreTest : ::testing::Test {
  StoreTest() { host.add(make_store_plugin()); }
  Answer call(const std::string& command, Json args) { return host.call("store", command, std::move(args)); }
  // Wraps the page's load command with a path and optional options. On failure it records a
  // non-fatal failure and returns 0, so the rest of the test runs against a rid no store has.
  uint64_t load(const std::string& path, Json options = nullptr) {
    Json args{{"path", path}};
    if (!options.is_null()) args["options"] = options;
    Answer rid = call("load", args);
    EXPECT_TRUE(rid.ok()) << rid.error();
    return rid.ok() ? rid->get<uint64_t>() : 0;
  }
  harness::TempHome home{"store"};
  fs::path root = home.root();
  fs::path config_dir = home.config_dir();
  harness::TestHost host;
  App* app = host.app.get();
};

TEST_F(StoreTest, CommandsAnswerTheirShapes) {
  // autoSave false keeps this test's changes in memory. The defaults seed "mode", so it is present
  // before any set.
  uint64_t rid = load("settings.json", Json{{"autoSave", false}, {"defaults", {{"mode", "light"}}}});
  Json r{{"rid", rid}};
  auto with = [&](Json extra) {
    Json args = r;
    args.update(extra);
    return args;
  };
  // get answers a pair of the value and whether the key is present. A default gives ["light",
  // true], a missing key gives [null, false], and a key set to null gives [null, true], so only
  // the flag tells presence.
  EXPECT_EQ(*call("get", with({{"key", "mode"}})), Json::array({"light", true}));
  EXPECT_EQ(*call("get", with({{"key", "none"}})), Json::array({nullptr, false}));
  ASSERT_TRUE(call("set", with({{"key", "b"}, {"value", {{"y", 1}, {"x", 2}}}})).ok());
  ASSERT_TRUE(call("set", with({{"key", "a"}, {"value", nullptr}})).ok());
  ASSERT_TRUE(call("set", with({{"key", "B"}, {"value", 3}})).ok());
  EXPECT_EQ(*call("get", with({{"key", "a"}})), Json::array({nullptr, true}));
  EXPECT_EQ(*call("has", with({{"key", "a"}})), Json(true));
  // Keys come back in byte order, so uppercase "B" precedes "a", giving B, a, b, mode and a length
  // of 4. Nested objects are sorted too, as entries and values show with {"x":2,"y":1}.
  EXPECT_EQ(*call("keys", r), Json::array({"B", "a", "b", "mode"}));
  EXPECT_EQ(*call("length", r), Json(4));
  EXPECT_EQ(call("entries", r)->at(2), Json::array({"b", {{"x", 2}, {"y", 1}}}));
  EXPECT_EQ(*call("values", r), Json::array({3, nullptr, {{"x", 2}, {"y", 1}}, "light"}));
  // delete reports whether the key was there: true the first time, false once it is gone.
  EXPECT_EQ(*call("delete", with({{"key", "a"}})), Json(true));
  EXPECT_EQ(*call("delete", with({{"key", "a"}})), Json(false));
  // reset goes back to the defaults, leaving only "mode". clear then removes the defaults as well,
  // so the length is 0.
  ASSERT_TRUE(call("reset", r).ok());
  EXPECT_EQ(*call("keys", r), Json::array({"mode"}));
  ASSERT_TRUE(call("clear", r).ok());
  EXPECT_EQ(*call("length", r), Json(0));

  // get_store finds an already loaded store by path and answers null for one never loaded. Loading
  // "./settings.json" yields the same rid as "settings.json", while another file gets a new rid.
  EXPECT_EQ(*call("get_store", {{"path", "settings.json"}}), Json(rid));
  EXPECT_EQ(*call("get_store", {{"path", "other.json"}}), Json(nullptr));
  EXPECT_EQ(load("./settings.json"), rid);
  EXPECT_NE(load("other.json"), rid);

  // An unknown rid, a set without a value and a get without a key each fail. The first two error
  // texts are checked exactly.
  Answer unknown = call("get", {{"rid", 999}, {"key", "a"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "store not found: 999");
  Answer no_value = call("set", with({{"key", "a"}}));
  ASSERT_FALSE(no_value.ok());
  EXPECT_EQ(no_value.error(), "command set missing required key value");
  EXPECT_FALSE(call("get", r).ok());
}

TEST_F(StoreTest, HostAndPageShareOneStore) {
  // The host opens the store directly while the page loads it by path. Each then reads the other's
  // change at once, with no save between.
  auto host = store_open(*app, "settings.json");
  ASSERT_TRUE(host.ok()) << host.error();
  (*host)->set("dataDir", "/data");
  uint64_t rid = load("settings.json");
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "dataDir"}}), Json::array({"/data", true}));
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "dataDir"}, {"value", "/moved"}}).ok());
  EXPECT_EQ(*(*host)->get("dataDir"), SortedJson("/moved"));
}

TEST_F(StoreTest, FileIsWrittenWholeWithSortedKeys) {
  // Keys are set deliberately out of order, with a nested object and a non-ASCII key, to check the
  // order in the written file.
  uint64_t rid = load("settings.json", Json{{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "z"}, {"value", {{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}}}}).ok());
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "\xc3\xa9"}, {"value", 1}}).ok());
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 2}}).ok());
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok());
  fs::path file = config_dir / "settings.json";
  // The file holds compact JSON with keys sorted bytewise at every depth. "é" sorts after "z"
  // because its first UTF-8 byte is above every ASCII byte.
  Json compact = Json::parse(read_file(file));
  EXPECT_EQ(compact.dump(), R"({"A":2,"z":{"a":{"c":2,"d":1},"b":1},"é":1})");

  // A save replaces the file by renaming a complete copy over it, leaving no
  // temporary file behind; the good copy beside it holds the same text.
  ino_t before = inode(file);
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 3}}).ok());
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok());
  // A new inode shows the file was replaced by rename rather than rewritten in place. Exactly two
  // entries remain, the file and settings.json.good, so no temporary file was left.
  EXPECT_NE(inode(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_dir), fs::directory_iterator()), 2);
  EXPECT_EQ(read_file(config_dir / "settings.json.good"), read_file(file));

  // When the complete copy cannot be put in place, the error says so and the
  // good copy keeps the last text that was saved.
  std::string saved = read_file(file);
  // A non-empty folder now stands at the file's name, and rename cannot put a file over a
  // non-empty directory. The temporary copy can still be written beside it.
  fs::remove(file);
  fs::create_directories(file / "inside");
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 4}}).ok());
  Answer failed = call("save", {{"rid", rid}});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("failed to write store file"), std::string::npos) << failed.error();
  // The good copy still holds the previously saved text. The count of two entries (the folder and
  // the good copy) shows the failed temporary file was removed.
  EXPECT_EQ(read_file(config_dir / "settings.json.good"), saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_dir), fs::directory_iterator()), 2);
}

TEST_F(StoreTest, FilesAreThisUsersAloneWhateverTheUmask) {
  // A umask of 022 alone would leave folders at 0755 and files at 0644. Expecting 0700 and 0600
  // shows the store sets the modes itself.
  mode_t former = ::umask(022);
  fs::path nested = config_dir / "sub" / "deeper";
  auto store = store_open(*app, "sub/deeper/settings.json", manual_save());
  ASSERT_TRUE(store.ok()) << store.error();
  (*store)->set("k", 1);
  ASSERT_TRUE((*store)->save().ok());
  // lstat reports a link's own mode rather than its target's. 07777 on failure matches none of the
  // expected modes.
  auto mode = [](const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777u;
  };
  EXPECT_EQ(mode(config_dir / "sub"), 0700u);
  EXPECT_EQ(mode(nested), 0700u);
  EXPECT_EQ(mode(nested / "settings.json"), 0600u);
  EXPECT_EQ(mode(nested / "settings.json.good"), 0600u);

  // A file and a folder from before are tightened when the store opens them.
  write_file(config_dir / "old.json", "{}");
  ::chmod((config_dir / "old.json").c_str(), 0644);
  ::chmod(config_dir.c_str(), 0755);
  // Opening an existing file, without saving, is enough to tighten both the file and the config
  // folder.
  ASSERT_TRUE(store_open(*app, "old.json").ok());
  EXPECT_EQ(mode(config_dir / "old.json"), 0600u);
  EXPECT_EQ(mode(config_dir), 0700u);
  ::umask(former);
}

TEST_F(StoreTest, ASaveWritesThroughNoPlantedLink) {
  // Someone plants links where a temporary file was once predictable, and
  // where the good copy goes: the save replaces them and writes nothing through them.
  fs::path victim = root / "victim";
  write_file(victim, "precious");
  fs::create_directories(config_dir);
  // Links are planted at both names a temporary file could have had, one with this process id and
  // one without, all pointing at `victim`.
  for (const std::string& name : {".settings.json." + std::to_string(::getpid()) + ".tmp", std::string(".settings.json.tmp")}) {
    fs::create_symlink(victim, config_dir / name);
  }
  auto store = store_open(*app, "settings.json", manual_save());
  ASSERT_TRUE(store.ok()) << store.error();
  // Three saves in a row, so reusing any name across saves would also be caught. Afterwards
  // `victim` is unchanged and settings.json is a regular file holding the last value, 2.
  for (int i = 0; i < 3; ++i) {
    (*store)->set("k", i);
    ASSERT_TRUE((*store)->save().ok());
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config_dir / "settings.json")));
  EXPECT_EQ(Json::parse(read_file(config_dir / "settings.json")), Json({{"k", 2}}));

  // The temporary file itself is made exclusively and follows no link.
  auto temp = DurableFile::beside(config_dir / "settings.json");
  // The temporary file is made in the target's own folder, which rename needs to replace the
  // target in one step. Its descriptor is close-on-exec, so a child process does not inherit it.
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_EQ(temp->path().parent_path(), config_dir);
  EXPECT_EQ(::fcntl(temp->fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(StoreTest, ChangesAreSavedOnceAfterTheLastOne) {
  // A 300 ms delay with five sets 10 ms apart. If each set restarts the delay, the file cannot
  // exist about 50 ms in.
  uint64_t rid = load("settings.json", Json{{"autoSave", 300}});
  fs::path file = config_dir / "settings.json";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "n"}, {"value", i}}).ok());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
  // The file appears holding only the last value, 4. An unchanged inode 400 ms later shows the
  // five sets produced one save.
  ino_t first = inode(file);
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"n", 4}}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(inode(file), first) << "saved more than once";
}

TEST_F(StoreTest, DefaultDelayIsShortAndExitSavesWhatIsLeft) {
  // Default options schedule a delayed save that the test expects within 2 s.
  auto delayed = store_open(*app, "settings.json");
  ASSERT_TRUE(delayed.ok());
  (*delayed)->set("k", 1);
  EXPECT_TRUE(eventually([&] { return fs::exists(config_dir / "settings.json"); }, 2s));

  // With autoSave false, nothing is written after 200 ms. The exit run-event then writes the
  // pending change.
  uint64_t manual = load("manual.json", Json{{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", manual}, {"key", "k"}, {"value", 2}}).ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(config_dir / "manual.json"));
  app->run_event(RunEvent::Exit);
  EXPECT_EQ(Json::parse(read_file(config_dir / "manual.json")), Json({{"k", 2}}));
}

// The text of every file in `dir` whose name starts with `prefix`.
std::vector<std::string> texts_of(const fs::path& dir, const std::string& prefix) {
  // rfind with position 0 is a starts-with test. The order follows directory iteration, which is
  // unspecified, so callers sort the result or expect one element.
  std::vector<std::string> texts;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) texts.push_back(read_file(entry.path()));
  }
  return texts;
}

TEST_F(StoreTest, ADamagedFileIsSetAsideAndTheGoodCopyUsed) {
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    const char* reason;
  };
  // Each case gives the file's bytes, its mode, and a piece of the expected reason. The last case
  // shares its content with the wrong-type case, so its reason is matched only loosely.
  const Case cases[] = {
      {"empty", "", 0600, "failed to parse store file"},
      {"cut", "{\"dataDir\": \"/ho", 0600, "failed to parse store file"},
      {"NUL bytes", std::string(64, '\0'), 0600, "failed to parse store file"},
      {"an array", "[1, 2]", 0600, "does not hold a JSON object"},
      {"not UTF-8", "{\"dataDir\": \"/home/\xff\xfe\"}", 0600, "failed to parse store file"},
      {"a key of the wrong type", "{\"dataDir\": 5}", 0600, "cannot be used: wrong type"},
      {"mode 000", "{\"dataDir\": 5}", 0000, "store file"},  // root reads it anyway
  };
  // The defaults supply "theme" when nothing usable is found. The check turns a parsable object
  // whose dataDir is not a string into damage, with reason "wrong type".
  StoreOptions options = manual_save();
  options.defaults = SortedJson{{"theme", "light"}};
  options.check = [](const SortedJson& values) -> std::optional<std::string> {
    if (values.contains("dataDir") && !values["dataDir"].is_string()) return std::string("wrong type");
    return std::nullopt;
  };
  const fs::path file = config_dir / "settings.json";
  // Every case runs twice: once with a good copy left by a real save, and once without, where the
  // store falls back to the defaults.
  for (bool with_good_copy : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_good_copy ? ", with a good copy" : ", no good copy"));
      // The folder is emptied each round, so set-aside files and good copies from earlier cases do
      // not count.
      fs::remove_all(config_dir);
      fs::create_directories(config_dir);
      if (with_good_copy) {
        // The good copy is what the last save left.
        auto first = Store::open(file, options, nullptr);
        ASSERT_TRUE(first.ok()) << first.error();
        (*first)->set("dataDir", "/home/u/data");
        ASSERT_TRUE((*first)->save().ok());
      }
      write_file(file, c.content);
      ::chmod(file.c_str(), c.mode);
      auto store = Store::open(file, options, nullptr);
      // Damage does not fail the opening. The store opens and recovery describes what was found
      // and where the values came from.
      ASSERT_TRUE(store.ok()) << store.error();
      const auto& recovery = (*store)->recovery();
      ASSERT_TRUE(recovery.has_value());
      EXPECT_EQ(recovery->damaged, file);
      EXPECT_NE(recovery->reason.find(c.reason), std::string::npos) << recovery->reason;
      EXPECT_EQ(recovery->from_good_copy, with_good_copy);
      if (with_good_copy) {
        EXPECT_EQ((*store)->get("dataDir"), SortedJson("/home/u/data"));
      } else {
        EXPECT_EQ((*store)->values(), options.defaults);
      }
      // The damaged bytes are kept aside, whole, and no save goes over them.
      EXPECT_EQ(recovery->set_aside.parent_path(), config_dir);
      // The damaged file is moved within the same folder to a name starting with
      // "settings.json.damaged-".
      EXPECT_EQ(recovery->set_aside.filename().string().rfind("settings.json.damaged-", 0), 0u);
      ::chmod(recovery->set_aside.c_str(), 0600);
      // The chmod above lets the mode 000 case be read back when not running as root.
      EXPECT_EQ(read_file(recovery->set_aside), c.content);
      (*store)->set("theme", "dark");
      ASSERT_TRUE((*store)->save().ok());
      // After the next save exactly one set-aside file exists, holding the original bytes, so the
      // save neither wrote over it nor made another. The file itself holds the new value.
      EXPECT_EQ(texts_of(config_dir, "settings.json.damaged-"), std::vector<std::string>{c.content});
      EXPECT_EQ(SortedJson::parse(read_file(file))["theme"], "dark");
    }
  }
}

TEST_F(StoreTest, WhatIsPlantedAtTheNamesIsSetAsideUnreadAndNeverWaitedOn) {
  // A FIFO would hang the start for ever, a device or a huge file fill the
  // memory; a link is no file the store wrote. Each is damaged at either name.
  const fs::path file = config_dir / "settings.json";
  const fs::path good = config_dir / "settings.json.good";
  const fs::path elsewhere = root / "elsewhere.json";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* reason;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); }, "not a regular file"},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "a link, not a regular file"},
      {"a link to a JSON file", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); },
       "a link, not a regular file"},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }, "Is a directory"},
      {"a file of 1.5 GB", [](const fs::path& at) {
         // ftruncate gives a sparse 1.5 GB file without writing its data. That exceeds the
         // 4194304-byte limit named in the expected reason.
         int fd = ::open(at.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_EQ(::ftruncate(fd, 1'500'000'000), 0);
         ::close(fd);
       }, "longer than 4194304 bytes"},
  };
  write_file(elsewhere, R"({"dataDir": "/elsewhere"})");
  // Each kind is planted once at the file's name and once at the good copy's name.
  for (const auto& c : cases) {
    for (bool at_good_copy : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (at_good_copy ? " as the good copy" : " as the file"));
      fs::remove_all(config_dir);
      fs::create_directories(config_dir);
      {
        // A real save leaves both the file and the good copy holding "/home/u/data". The block
        // closes that store before anything is planted.
        auto first = Store::open(file, manual_save(), nullptr);
        ASSERT_TRUE(first.ok()) << first.error();
        (*first)->set("dataDir", "/home/u/data");
        ASSERT_TRUE((*first)->save().ok());
      }
      // At the good copy's name, the file is also made unparsable. The store turns to the good
      // copy, cannot use it, and ends with empty values, since manual_save has no defaults.
      if (at_good_copy) {
        fs::remove(good);
        c.plant(good);
        write_file(file, "cut {");
      } else {
        fs::remove(file);
        c.plant(file);
      }
      auto store = Store::open(file, manual_save(), nullptr);
      ASSERT_TRUE(store.ok()) << store.error();
      const auto& recovery = (*store)->recovery();
      ASSERT_TRUE(recovery.has_value());
      // At the file's name, the reason names the kind and the values come from the good copy.
      // symlink_status shows nothing is left at the name, not even a link.
      if (at_good_copy) {
        EXPECT_FALSE(recovery->from_good_copy);
        EXPECT_EQ((*store)->values(), SortedJson::object());
      } else {
        EXPECT_NE(recovery->reason.find(c.reason), std::string::npos) << recovery->reason;
        EXPECT_TRUE(recovery->from_good_copy);
        EXPECT_EQ((*store)->get("dataDir"), SortedJson("/home/u/data"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << "set aside";
      }
      // The next save writes files of its own over nothing it follows.
      (*store)->set("k", 1);
      ASSERT_TRUE((*store)->save().ok());
      // After the next save both names are regular files, not links. elsewhere.json keeps its
      // text, so nothing was written through a link.
      for (const fs::path& written : {file, good}) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
      EXPECT_EQ(SortedJson::parse(read_file(elsewhere))["dataDir"], "/elsewhere");
    }
  }
}

TEST_F(StoreTest, DamagedFilesSetAsideTheSameSecondKeepTheirOwnNames) {
  const fs::path file = config_dir / "settings.json";
  std::vector<std::string> contents = {"one", "two", "three"};
  // Three damaged files are opened in quick succession, likely within one second. All three texts
  // must survive, so each set-aside name differs. Both lists are sorted because directory order is
  // unspecified.
  for (const auto& text : contents) {
    write_file(file, text);
    auto store = Store::open(file, manual_save(), nullptr);
    ASSERT_TRUE(store.ok()) << store.error();
  }
  auto kept = texts_of(config_dir, "settings.json.damaged-");
  std::sort(kept.begin(), kept.end());
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(kept, contents);
}

TEST_F(StoreTest, ADamagedFileThatCannotBeSetAsideFailsTheOpening) {
  // A folder that cannot be written keeps the file where it is: the opening
  // fails, and no store exists to save over it. As root the check runs as
  // "nobody", for whom the folder's mode counts.
  const fs::path file = config_dir / "settings.json";
  // The folder is made read-only, so the damaged file cannot be moved aside.
  write_file(file, "garbage");
  ::chmod(file.c_str(), 0644);
  ::chmod(config_dir.c_str(), 0555);
  ::chmod(root.c_str(), 0755);
  // The opening runs in a forked child so that dropping privileges leaves the test process as it
  // was. The exit code tells the outcome: 2 means the drop failed, 3 means the opening succeeded,
  // 4 means the error text was wrong, 0 means as expected.
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto store = Store::open(file, manual_save(), nullptr);
    if (store.ok()) ::_exit(3);
    ::_exit(store.error().find("failed to set aside store file") != std::string::npos ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(config_dir.c_str(), 0700);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The file still holds its bytes: neither moved nor saved over.
  EXPECT_EQ(read_file(file), "garbage");
}

TEST_F(StoreTest, ReloadReadsTheFileAgainAndKeepsValuesWhenItCannot) {
  write_file(config_dir / "settings.json", R"({"a": 1})");
  uint64_t rid = load("settings.json", Json{{"autoSave", false}});
  // reload reads the file again and picks up the new value. When the file is garbage, reload fails
  // and the values from the last good read stay.
  write_file(config_dir / "settings.json", R"({"a": 2})");
  ASSERT_TRUE(call("reload", {{"rid", rid}}).ok());
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "a"}}), Json::array({2, true}));
  write_file(config_dir / "settings.json", "garbage");
  EXPECT_FALSE(call("reload", {{"rid", rid}}).ok());
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "a"}}), Json::array({2, true}));
  // No change since the last successful read, so the exit event writes nothing and the garbage
  // stays.
  app->run_event(RunEvent::Exit);  // nothing changed since the last read: no save
  EXPECT_EQ(read_file(config_dir / "settings.json"), "garbage");
}

TEST_F(StoreTest, PathsMustStayInTheConfigDirectory) {
  // Refused paths: a parent escape, an absolute path, one climbing out through a/../.., an empty
  // path, and one ending in a slash.
  for (const char* path : {"../escape.json", "/etc/passwd", "a/../../x.json", "", "sub/"}) {
    Answer loaded = call("load", {{"path", path}});
    EXPECT_FALSE(loaded.ok()) << path;
  }
  // A refused load creates nothing outside the config folder. Nested folders inside it are allowed
  // and created by the save.
  EXPECT_FALSE(fs::exists(root / "escape.json"));
  uint64_t rid = load("sub/dir/nested.json", Json{{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "k"}, {"value", true}}).ok());
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok());
  EXPECT_TRUE(fs::exists(config_dir / "sub" / "dir" / "nested.json"));
}

}  // namespace
}  // namespace pell

namespace pell {
namespace {

// Six threads each set 200 distinct keys, 1200 in all. A 1 ms delay keeps background saves running
// against the sets, and each thread also saves at i = 0, 50, 100 and 150. After the exit event's
// save the file must hold every key.
TEST_F(StoreTest, ConcurrentChangesAndSavesLoseNothing) {
  StoreOptions quick;
  quick.auto_save = std::chrono::milliseconds(1);
  auto store = store_open(*app, "settings.json", quick);
  ASSERT_TRUE(store.ok());
  std::vector<std::thread> writers;
  for (int t = 0; t < 6; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        (*store)->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        if (i % 50 == 0) {
          EXPECT_TRUE((*store)->save().ok());
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  app->run_event(RunEvent::Exit);
  EXPECT_EQ(SortedJson::parse(read_file(config_dir / "settings.json")).size(), 1200u);
}

}  // namespace
}  // namespace pell

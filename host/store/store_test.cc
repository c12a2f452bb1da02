// The store through the real router and on real files: command shapes, one
// store shared by host and page, delayed and exit saves, whole-file replacement,
// files that cannot be read, refused paths.
#include "host/store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/testing/test_host.h"

namespace pell {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using harness::read_file;
using harness::write_file;

ino_t inode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Polls for a condition that a background save makes true.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

struct StoreTest : ::testing::Test {
  StoreTest() { host.add(make_store_plugin()); }
  Answer call(const std::string& command, Json args) { return host.call("store", command, std::move(args)); }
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
  uint64_t rid = load("settings.json", Json{{"autoSave", false}, {"defaults", {{"mode", "light"}}}});
  Json r{{"rid", rid}};
  auto with = [&](Json extra) {
    Json args = r;
    args.update(extra);
    return args;
  };
  EXPECT_EQ(*call("get", with({{"key", "mode"}})), Json::array({"light", true}));
  EXPECT_EQ(*call("get", with({{"key", "none"}})), Json::array({nullptr, false}));
  ASSERT_TRUE(call("set", with({{"key", "b"}, {"value", {{"y", 1}, {"x", 2}}}})).ok());
  ASSERT_TRUE(call("set", with({{"key", "a"}, {"value", nullptr}})).ok());
  ASSERT_TRUE(call("set", with({{"key", "B"}, {"value", 3}})).ok());
  EXPECT_EQ(*call("get", with({{"key", "a"}})), Json::array({nullptr, true}));
  EXPECT_EQ(*call("has", with({{"key", "a"}})), Json(true));
  EXPECT_EQ(*call("keys", r), Json::array({"B", "a", "b", "mode"}));
  EXPECT_EQ(*call("length", r), Json(4));
  EXPECT_EQ(call("entries", r)->at(2), Json::array({"b", {{"x", 2}, {"y", 1}}}));
  EXPECT_EQ(*call("values", r), Json::array({3, nullptr, {{"x", 2}, {"y", 1}}, "light"}));
  EXPECT_EQ(*call("delete", with({{"key", "a"}})), Json(true));
  EXPECT_EQ(*call("delete", with({{"key", "a"}})), Json(false));
  ASSERT_TRUE(call("reset", r).ok());
  EXPECT_EQ(*call("keys", r), Json::array({"mode"}));
  ASSERT_TRUE(call("clear", r).ok());
  EXPECT_EQ(*call("length", r), Json(0));

  EXPECT_EQ(*call("get_store", {{"path", "settings.json"}}), Json(rid));
  EXPECT_EQ(*call("get_store", {{"path", "other.json"}}), Json(nullptr));
  EXPECT_EQ(load("./settings.json"), rid);
  EXPECT_NE(load("other.json"), rid);

  Answer unknown = call("get", {{"rid", 999}, {"key", "a"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "store not found: 999");
  Answer no_value = call("set", with({{"key", "a"}}));
  ASSERT_FALSE(no_value.ok());
  EXPECT_EQ(no_value.error(), "command set missing required key value");
  EXPECT_FALSE(call("get", r).ok());
}

TEST_F(StoreTest, HostAndPageShareOneStore) {
  auto host = store_open(*app, "settings.json");
  ASSERT_TRUE(host.ok()) << host.error();
  (*host)->set("dataDir", "/data");
  uint64_t rid = load("settings.json");
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "dataDir"}}), Json::array({"/data", true}));
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "dataDir"}, {"value", "/moved"}}).ok());
  EXPECT_EQ(*(*host)->get("dataDir"), SortedJson("/moved"));
}

TEST_F(StoreTest, FileIsWrittenWholeWithSortedKeys) {
  uint64_t rid = load("settings.json", Json{{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "z"}, {"value", {{"b", 1}, {"a", {{"d", 1}, {"c", 2}}}}}}).ok());
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "\xc3\xa9"}, {"value", 1}}).ok());
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 2}}).ok());
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok());
  fs::path file = config_dir / "settings.json";
  Json compact = Json::parse(read_file(file));
  EXPECT_EQ(compact.dump(), R"({"A":2,"z":{"a":{"c":2,"d":1},"b":1},"é":1})");

  // A save replaces the file by renaming a complete copy over it, leaving no
  // temporary file behind.
  ino_t before = inode(file);
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 3}}).ok());
  ASSERT_TRUE(call("save", {{"rid", rid}}).ok());
  EXPECT_NE(inode(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(config_dir), fs::directory_iterator()), 1);

  // When the complete copy cannot be written, the old file stays as it was.
  std::string saved = read_file(file);
  fs::create_directories(config_dir / (".settings.json." + std::to_string(::getpid()) + ".tmp"));
  ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "A"}, {"value", 4}}).ok());
  Answer failed = call("save", {{"rid", rid}});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("failed to write store file"), std::string::npos) << failed.error();
  EXPECT_EQ(read_file(file), saved);
}

TEST_F(StoreTest, ChangesAreSavedOnceAfterTheLastOne) {
  uint64_t rid = load("settings.json", Json{{"autoSave", 300}});
  fs::path file = config_dir / "settings.json";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "n"}, {"value", i}}).ok());
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(eventually([&] { return fs::exists(file); }));
  ino_t first = inode(file);
  EXPECT_EQ(Json::parse(read_file(file)), Json({{"n", 4}}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(inode(file), first) << "saved more than once";
}

TEST_F(StoreTest, DefaultDelayIsShortAndExitSavesWhatIsLeft) {
  auto delayed = store_open(*app, "settings.json");
  ASSERT_TRUE(delayed.ok());
  (*delayed)->set("k", 1);
  EXPECT_TRUE(eventually([&] { return fs::exists(config_dir / "settings.json"); }, 2s));

  uint64_t manual = load("manual.json", Json{{"autoSave", false}});
  ASSERT_TRUE(call("set", {{"rid", manual}, {"key", "k"}, {"value", 2}}).ok());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(config_dir / "manual.json"));
  app->run_event(RunEvent::Exit);
  EXPECT_EQ(Json::parse(read_file(config_dir / "manual.json")), Json({{"k", 2}}));
}

TEST_F(StoreTest, UnreadableFileFailsAndIsNeverOverwritten) {
  struct Case {
    const char* name;
    std::string content;
    const char* error;
  };
  const Case cases[] = {
      {"broken.json", "{\"dataDir\": ", "failed to parse store file"},
      {"empty.json", "", "failed to parse store file"},
      {"array.json", "[1, 2]", "does not hold a JSON object"},
  };
  for (const auto& c : cases) {
    write_file(config_dir / c.name, c.content);
    Answer loaded = call("load", {{"path", c.name}});
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_NE(loaded.error().find(c.error), std::string::npos) << loaded.error();
    EXPECT_FALSE(store_open(*app, c.name).ok());
  }
  fs::create_directories(config_dir / "folder.json");
  Answer folder = call("load", {{"path", "folder.json"}});
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("failed to read store file"), std::string::npos) << folder.error();

  app->run_event(RunEvent::Exit);
  for (const auto& c : cases) EXPECT_EQ(read_file(config_dir / c.name), c.content) << c.name;
}

TEST_F(StoreTest, ReloadReadsTheFileAgainAndKeepsValuesWhenItCannot) {
  write_file(config_dir / "settings.json", R"({"a": 1})");
  uint64_t rid = load("settings.json", Json{{"autoSave", false}});
  write_file(config_dir / "settings.json", R"({"a": 2})");
  ASSERT_TRUE(call("reload", {{"rid", rid}}).ok());
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "a"}}), Json::array({2, true}));
  write_file(config_dir / "settings.json", "garbage");
  EXPECT_FALSE(call("reload", {{"rid", rid}}).ok());
  EXPECT_EQ(*call("get", {{"rid", rid}, {"key", "a"}}), Json::array({2, true}));
  app->run_event(RunEvent::Exit);  // nothing changed since the last read: no save
  EXPECT_EQ(read_file(config_dir / "settings.json"), "garbage");
}

TEST_F(StoreTest, PathsMustStayInTheConfigDirectory) {
  for (const char* path : {"../escape.json", "/etc/passwd", "a/../../x.json", "", "sub/"}) {
    Answer loaded = call("load", {{"path", path}});
    EXPECT_FALSE(loaded.ok()) << path;
  }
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

TEST_F(StoreTest, ConcurrentChangesAndSavesLoseNothing) {
  auto store = store_open(*app, "settings.json", StoreOptions{std::chrono::milliseconds(1), SortedJson::object()});
  ASSERT_TRUE(store.ok());
  std::vector<std::thread> writers;
  for (int t = 0; t < 6; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        (*store)->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
        if (i % 50 == 0) { EXPECT_TRUE((*store)->save().ok()); }
      }
    });
  }
  for (auto& w : writers) w.join();
  app->run_event(RunEvent::Exit);
  EXPECT_EQ(SortedJson::parse(read_file(config_dir / "settings.json")).size(), 1200u);
}

}  // namespace
}  // namespace pell

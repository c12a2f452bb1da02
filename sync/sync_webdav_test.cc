// Whole runs of `start_sync` between real devices (apps with a migrated pell.db)
// and a real WebDAV server: push to an empty server, conflicts and their forced
// settlement, pull of a newer server, skips, and the version arithmetic.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "host/sql/query.h"
#include "host/sql/sqlite.h"
#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_test_support.h"

namespace pell {
namespace {
using namespace sync_testing;

class SyncWebDavTest : public ::testing::Test {
 protected:
  SyncWebDavTest() : root_(home_.root()) {
    server_ = std::make_unique<RcloneServer>(root_ / "server");
  }
  ~SyncWebDavTest() override {
    server_.reset();
  }

  Json options(std::optional<std::string> force = std::nullopt) const {
    Json o{{"protocol", "webdav"},
           {"url", server_->url()},
           {"username", RcloneServer::kUser},
           {"password", RcloneServer::kPassword}};
    if (force) o["force"] = *force;
    return o;
  }
  std::unique_ptr<Device> device(const std::string& name) { return std::make_unique<Device>(root_, name); }
  // a pushed one row, b pulled it, a pushed a second: b is in step, the server newer.
  std::pair<std::unique_ptr<Device>, std::unique_ptr<Device>> devices_behind_a_newer_server() {
    auto a = device("a");
    auto b = device("b");
    add_todo(*a, "240101000000001", "one");
    EXPECT_EQ(answer_text(a->sync(options())), "push");
    EXPECT_EQ(answer_text(b->sync(options("pull"))), "pull");
    add_todo(*a, "240101000000002", "two");
    EXPECT_EQ(answer_text(a->sync(options())), "push");
    return {std::move(a), std::move(b)};
  }

  SyncMetadata server_record() const {
    auto m = parse_sync_metadata(read_file(server_->root() / "sync_metadata.json"));
    EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
    return m.ok() ? *m : SyncMetadata{};
  }
  static int64_t modified_seconds(const fs::path& file) {
    struct stat facts;
    EXPECT_EQ(::stat(file.c_str(), &facts), 0);
    return facts.st_mtim.tv_sec;
  }

  harness::TempHome home_{"dav"};  // also the devices' config directories
  fs::path root_;
  std::unique_ptr<RcloneServer> server_;
};

TEST_F(SyncWebDavTest, EmptyServerGetsBothFilesThenSkips) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "买牛奶");
  RunResult run = run_captured(*a, options());
  ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
  EXPECT_EQ(run.answer.value(), "push");
  EXPECT_TRUE(run.has_line("[Sync] read temp file error: 文件不存在")) << run.out;
  EXPECT_TRUE(run.has_line("[Sync] push started"));
  EXPECT_TRUE(run.has_line("[Sync] push succeed"));
  EXPECT_EQ(run.out.find("[Sync] remote error"), std::string::npos);
  EXPECT_EQ(run.out.find(RcloneServer::kPassword), std::string::npos);
  EXPECT_NE(run.out.find("[Sync] started, options: {\"protocol\": \"webdav\", \"url\": \"" + server_->url() +
                         "\", \"username\": \"sync-user\"}"),
            std::string::npos)
      << run.out;

  EXPECT_EQ(read_file(server_->root() / "pell.db"), read_file(a->database()));
  SyncMetadata uploaded = server_record();
  EXPECT_EQ(uploaded.version, 1u);
  EXPECT_EQ(uploaded.md5, *md5_file_hex(a->database()));
  EXPECT_EQ(uploaded.size, fs::file_size(a->database()));
  EXPECT_NEAR(double(uploaded.timestamp), double(std::time(nullptr)), 5);
  EXPECT_EQ(read_file(a->metadata()), sync_metadata_to_json(uploaded));  // compact, same record
  // Nothing of the run is left beside the files, here or there.
  auto names = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(names(server_->root()), (std::vector<std::string>{"pell.db", "sync_metadata.json"}));
  for (const auto& name : names(a->data_dir)) EXPECT_EQ(name.rfind(".pell-sync-", 0), std::string::npos) << name;

  for (const char* force : {"push", "pull"}) {
    RunResult again = run_captured(*a, options(force));
    EXPECT_EQ(answer_text(again.answer), "skip") << force;
    EXPECT_TRUE(again.has_line("[Sync] skipped"));
  }
}

TEST_F(SyncWebDavTest, NeverSyncedDeviceConflictsAndForceSettlesEitherWay) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "from a");
  ASSERT_EQ(answer_text(a->sync(options())), "push");
  SyncMetadata remote = server_record();

  auto b = device("b");
  add_todo(*b, "240101000000002", "from b");
  RunResult conflict = run_captured(*b, options());
  ASSERT_FALSE(conflict.answer.ok());
  EXPECT_TRUE(conflict.has_line("[Sync] push conflict"));
  const std::string& text = conflict.answer.error();
  ASSERT_EQ(text.front(), '{');
  Json parsed = Json::parse(text);
  EXPECT_EQ(parsed["kind"], "SYNC_CONFLICT");
  EXPECT_EQ(parsed["message"], "版本冲突");
  EXPECT_EQ(parse_sync_metadata(parsed["data"]["remote_sync_metadata"].dump()).value(), remote);
  EXPECT_EQ(parse_sync_metadata(parsed["data"]["local_sync_metadata"].dump()).value(), SyncMetadata{});
  SyncMetadata local = parse_sync_metadata(parsed["data"]["local_metadata"].dump()).value();
  EXPECT_EQ(local.version, 0u);
  EXPECT_EQ(local.md5, *md5_file_hex(b->database()));
  EXPECT_EQ(local.size, fs::file_size(b->database()));
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(fs::exists(b->metadata()), false);  // nothing changed on a conflict

  // Keep the server's version: b now serves a's rows.
  ASSERT_EQ(answer_text(b->sync(options("pull"))), "pull");
  EXPECT_EQ(todo_ids(*b), std::vector<std::string>{"240101000000001"});
  EXPECT_EQ(read_file(b->metadata()), read_file(server_->root() / "sync_metadata.json"));
  EXPECT_EQ(answer_text(b->sync(options())), "skip");

  // Both change; b keeps its own: the server gets b's file with b's counter + 1.
  add_todo(*a, "240101000000003", "a again");
  ASSERT_EQ(answer_text(a->sync(options())), "push");
  add_todo(*b, "240101000000004", "b again");
  Answer second = b->sync(options());
  ASSERT_FALSE(second.ok());
  ASSERT_EQ(second.error().front(), '{');
  ASSERT_EQ(answer_text(b->sync(options("push"))), "push");
  EXPECT_EQ(read_file(server_->root() / "pell.db"), read_file(b->database()));
  EXPECT_EQ(server_record().version, 2u);  // b's record said 1
}

TEST_F(SyncWebDavTest, UnchangedDevicePullsANewerServerAndServesIt) {
  auto [a, b] = devices_behind_a_newer_server();

  // b's connections are open and have read the old file while the pull replaces it.
  EXPECT_EQ(todo_ids(*b), std::vector<std::string>{"240101000000001"});
  RunResult run = run_captured(*b, options());
  ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
  EXPECT_EQ(run.answer.value(), "pull");
  EXPECT_TRUE(run.has_line("[Sync] pull started"));
  EXPECT_TRUE(run.has_line("[Sync] pull succeed"));

  Answer check = b->select("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value()[0]["integrity_check"], "ok");
  EXPECT_EQ(todo_ids(*b), (std::vector<std::string>{"240101000000001", "240101000000002"}));
  EXPECT_EQ(read_file(b->database()), read_file(server_->root() / "pell.db"));
  EXPECT_EQ(read_file(b->metadata()), read_file(server_->root() / "sync_metadata.json"));
  // The page's own reload after "pull" still works and serves the same.
  Answer reload = b->call("sql", "reload", {{"db", "sqlite:pell.db"}, {"dir", b->data_dir.string()}});
  ASSERT_TRUE(reload.ok()) << reload.error();
  EXPECT_EQ(todo_ids(*b), (std::vector<std::string>{"240101000000001", "240101000000002"}));
  EXPECT_EQ(answer_text(b->sync(options())), "skip");
}

// A row written after the page's flush sits in the write-ahead log. The run
// moves the log into pell.db before hashing it, so the row counts as a local
// change: the server's newer file is not pulled over it without asking.
TEST_F(SyncWebDavTest, WriteAfterTheFlushIsALocalChangeNotDroppedByAPull) {
  auto [a, b] = devices_behind_a_newer_server();

  b->checkpoint();
  ASSERT_TRUE(b->execute("INSERT INTO todos (id, content, date) VALUES ('249999999999999', 'stray', 20240101)").ok());
  RunResult run = run_captured(*b, options());
  ASSERT_FALSE(run.answer.ok());
  EXPECT_TRUE(run.has_line("[Sync] push conflict")) << run.out;
  EXPECT_EQ(todo_ids(*b), (std::vector<std::string>{"240101000000001", "249999999999999"}));

  // The user keeps the server's version.
  ASSERT_EQ(answer_text(b->sync(options("pull"))), "pull");
  Answer check = b->select("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok()) << check.error();
  EXPECT_EQ(check.value()[0]["integrity_check"], "ok");
  EXPECT_EQ(todo_ids(*b), (std::vector<std::string>{"240101000000001", "240101000000002"}));
  EXPECT_EQ(answer_text(b->sync(options())), "skip");
}

TEST_F(SyncWebDavTest, EmptyServerAndForcePullLeavesTheDatabase) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "keep");
  std::string before = read_file(a->database());
  RunResult run = run_captured(*a, options("pull"));
  ASSERT_FALSE(run.answer.ok());
  EXPECT_EQ(run.answer.error(), "文件不存在");
  EXPECT_TRUE(run.has_line("[Sync] pull file error: 文件不存在")) << run.out;
  EXPECT_EQ(read_file(a->database()), before);
  EXPECT_FALSE(fs::exists(server_->root() / "pell.db"));
}

TEST_F(SyncWebDavTest, PushFromABehindCounterStoresItsOwnCounterPlusOne) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "x");
  write_file(server_->root() / "sync_metadata.json",
             sync_metadata_to_json({7, 1700000000, 10, "ffffffffffffffffffffffffffffffff"}));
  write_file(a->metadata(), sync_metadata_to_json({3, 1700000000, 10, "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"}));
  RunResult run = run_captured(*a, options());
  ASSERT_FALSE(run.answer.ok());  // both sides changed
  EXPECT_TRUE(
      run.has_line("[Sync] remote sync version: 7 timestamp: 1700000000 md5: "
                   "ffffffffffffffffffffffffffffffff, local sync version: 3 timestamp: 1700000000 md5: "
                   "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee, local timestamp: " +
                   std::to_string(modified_seconds(a->database())) + " md5: " + *md5_file_hex(a->database())))
      << run.out;
  ASSERT_EQ(answer_text(a->sync(options("push"))), "push");
  EXPECT_EQ(server_record().version, 4u);
  EXPECT_EQ(answer_text(a->sync(options())), "skip");
}

TEST_F(SyncWebDavTest, BaseUrlWithTrailingSlashAndSpacesAddressesTheServedFolder) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "x");
  Json o = options();
  o["url"] = "  " + server_->url() + "/  ";
  ASSERT_EQ(answer_text(a->sync(o)), "push");
  EXPECT_TRUE(fs::exists(server_->root() / "pell.db"));
}

TEST_F(SyncWebDavTest, OverlappingRunsTakeTurns) {
  auto a = device("a");
  add_todo(*a, "240101000000001", "x");
  // Two windows press sync at once: the second run starts only after the first
  // has pushed, so it finds equal digests instead of pushing a second time.
  std::promise<Answer> first, second;
  for (auto [promise, window] : {std::pair{&first, "main"}, std::pair{&second, "setting"}}) {
    a->app->invoke(CommandCall("sync-data", "start_sync", Json{{"options", options()}}, {window, window, true},
                               [promise](Answer answer) { promise->set_value(std::move(answer)); }));
  }
  std::vector<std::string> answers{answer_text(first.get_future().get()), answer_text(second.get_future().get())};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"push", "skip"}));
  EXPECT_EQ(server_record().version, 1u);
}

// Seven pages keep writing while a push crawls over a slow link: the file
// that goes up is the copy taken at the start, so the server's pair agrees and
// a second device pulls a sound database, every time.
TEST_F(SyncWebDavTest, PushWhileOtherConnectionsWriteUploadsWhatItsRecordSays) {
  auto a = device("a");
  auto b = device("b");
  ASSERT_TRUE(a->execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                         "INSERT INTO todos (id, content, date) SELECT 'row' || x, hex(randomblob(1000)), 1 FROM n")
                  .ok());
  a->checkpoint();
  ThrottledLink slow(server_->port(), 3e6, root_);
  Json through = options("push");
  through["url"] = slow.url();

  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::vector<std::thread> pages;
  const char* windows[] = {"main", "mini", "mask", "overview", "setting", "draft", "ai"};
  for (int page = 0; page < 7; ++page) {
    pages.emplace_back([&, page] {
      const std::string window = windows[page];
      for (int i = 0; !stop; ++i) {
        Answer done = a->call("sql", "execute",
                              {{"db", "sqlite:pell.db"},
                               {"query", "UPDATE todos SET content = hex(randomblob(1000)) WHERE id = $1"},
                               {"values", Json::array({"row" + std::to_string(1 + (i * 7 + page) % 3000)})}},
                              window);
        EXPECT_TRUE(done.ok()) << done.error();
        ++writes;
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int before = writes;
    ASSERT_EQ(answer_text(a->sync(through)), "push");
    EXPECT_GT(writes - before, 50);  // the pages kept writing while it went up

    SyncMetadata record = server_record();
    EXPECT_EQ(record.md5, *md5_file_hex(server_->root() / "pell.db"));
    EXPECT_EQ(record.size, fs::file_size(server_->root() / "pell.db"));
    auto uploaded = SqliteDb::open_immutable(server_->root() / "pell.db");
    ASSERT_TRUE(uploaded.ok()) << uploaded.error();
    EXPECT_EQ(select_query(**uploaded, "PRAGMA integrity_check", {}).value(), Json::parse(R"([{"integrity_check":"ok"}])"));

    ASSERT_EQ(answer_text(b->sync(options("pull"))), "pull");
    Answer check = b->select("PRAGMA integrity_check");
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_EQ(check.value()[0]["integrity_check"], "ok");
    EXPECT_EQ(*md5_file_hex(b->database()), parse_sync_metadata(read_file(b->metadata()))->md5);
  }
  stop = true;
  for (auto& t : pages) t.join();
}

TEST_F(SyncWebDavTest, WrongPasswordIsReported) {
  auto a = device("a");
  Json o = options();
  o["password"] = "wrong";
  RunResult run = run_captured(*a, o);
  ASSERT_FALSE(run.answer.ok());
  EXPECT_EQ(run.answer.error(), "用户名或密码错误");
  EXPECT_TRUE(run.has_line("[Sync] read temp file error: 用户名或密码错误"));
  EXPECT_EQ(run.out.find("wrong"), std::string::npos);
}

}  // namespace
}  // namespace pell

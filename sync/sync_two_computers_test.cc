// Two ordinary computers on one real server (rclone, Apache with its locks),
// where they meet without anything in conflict: a new computer joining with no
// to-do of its own, both computers postponing the same to-do at midnight, and
// a write the server refuses for a reason of its own.
#include <gtest/gtest.h>

#include "host/core/app.h"
#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_run.h"
#include "sync/sync_test_support.h"
#include "sync/sync_transfer.h"

namespace pell {
namespace {
using namespace sync_testing;

class SyncTwoComputersTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  SyncTwoComputersTest() : root_(home_.root()) { server_ = std::make_unique<RealDavServer>(GetParam(), root_ / "server"); }

  std::unique_ptr<Device> device(const std::string& name) { return std::make_unique<Device>(root_, name); }
  // What the page stores when the user saves 同步 = WebDAV on this server.
  void save_sync_settings(Device& d) {
    Json settings = server_->options();
    for (const auto& [key, value] : settings.items()) {
      Answer saved = d.execute("INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ($1, $2, 1)",
                               Json{"sync." + key, value});
      ASSERT_TRUE(saved.ok()) << saved.error();
    }
    d.checkpoint();
  }
  // The options the page builds from the device's own settings.
  Json options_from_settings(Device& d) {
    Answer rows = d.select("SELECT key, value FROM settings WHERE key LIKE 'sync.%'");
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error());
    Json options = Json::object();
    if (rows.ok()) {
      for (const Json& row : rows.value()) options[row["key"].get<std::string>().substr(5)] = row["value"];
    }
    return options;
  }
  // The first computer: the sync settings and one to-do, pushed to the empty server.
  std::unique_ptr<Device> first_computer() {
    auto a = device("a");
    save_sync_settings(*a);
    add_todo(*a, "240101000000001", "from a");
    EXPECT_EQ(answer_text(a->sync(server_->options())), "push");
    return a;
  }
  // An edit on `to` after `from` synced it: an ordinary push, and `from` takes it.
  void expect_edit_travels(Device& from, Device& to, const Json& from_options) {
    add_todo(from, "240101000000002", "the next edit");
    RunResult edit = run_captured(from, from_options);
    ASSERT_EQ(answer_text(edit.answer), "push") << edit.out;
    EXPECT_EQ(read_file(server_->root() / "pell.db"), read_file(from.database()));
    ASSERT_EQ(answer_text(to.sync(server_->options())), "pull");
    EXPECT_EQ(todo_ids(to), (std::vector<std::string>{"240101000000001", "240101000000002"}));
  }
  std::string server_record() const { return read_file(server_->root() / "sync_metadata.json"); }

  harness::TempHome home_{"two"};  // also the devices' config directories
  fs::path root_;
  std::unique_ptr<RealDavServer> server_;
};

// A holds its to-dos and is synced; B, a new installation, saves the same
// server: its first run brings A's version down without a question, and the
// sync settings that come with it (A's, the same server) go on working.
TEST_P(SyncTwoComputersTest, NewComputerWithoutToDosTakesTheServersVersion) {
  auto a = first_computer();

  auto b = device("b");
  save_sync_settings(*b);
  RunResult first = run_captured(*b, server_->options());
  ASSERT_EQ(answer_text(first.answer), "pull") << first.out;
  EXPECT_FALSE(first.has_line("[Sync] push conflict")) << first.out;
  EXPECT_EQ(todo_ids(*b), std::vector<std::string>{"240101000000001"});
  EXPECT_EQ(read_file(b->metadata()), server_record());

  Json pulled = options_from_settings(*b);
  EXPECT_EQ(pulled, server_->options());
  EXPECT_EQ(answer_text(b->sync(pulled)), "skip");
  expect_edit_travels(*b, *a, pulled);
}

// A new computer that holds anything of the user's, in any of the three
// lists, is asked: its data is not thrown away without a word.
TEST_P(SyncTwoComputersTest, NewComputerWithToDosIsAsked) {
  auto a = first_computer();
  const std::string server_before = read_file(server_->root() / "pell.db");

  const std::pair<const char*, const char*> holdings[] = {
      {"todos", "INSERT INTO todos (id, content, date) VALUES ('b-1', 'from b', 20240101)"},
      {"todo_repeat_items", "INSERT INTO todo_repeat_items (id, todo_id, date) VALUES ('b-r', 'b-1', 20240101)"},
      {"draft_todos", "INSERT INTO draft_todos (id, title) VALUES ('b-d', 'from b')"},
  };
  int n = 0;
  for (const auto& [table, statement] : holdings) {
    SCOPED_TRACE(table);
    auto b = device("b" + std::to_string(n++));
    save_sync_settings(*b);
    Answer held = b->execute(statement);
    ASSERT_TRUE(held.ok()) << held.error();
    b->checkpoint();
    const std::string before = read_file(b->database());
    RunResult run = run_captured(*b, server_->options());
    EXPECT_TRUE(is_conflict(run.answer)) << run.out;
    EXPECT_TRUE(run.has_line("[Sync] push conflict")) << run.out;
    EXPECT_EQ(read_file(b->database()), before);
    EXPECT_FALSE(fs::exists(b->metadata()));
    EXPECT_EQ(read_file(server_->root() / "pell.db"), server_before);
  }
}

// Both computers on over midnight postpone the same to-do and their files
// become byte-equal; A pushes, B finds its file equal to the server's. B's
// next edit is an ordinary push, and A takes it.
TEST_P(SyncTwoComputersTest, AfterBothPostponedAtMidnightTheNextEditPushes) {
  auto a = first_computer();
  auto b = device("b");
  ASSERT_EQ(answer_text(b->sync(server_->options())), "pull");
  const std::string record_before = server_record();

  for (Device* d : {a.get(), b.get()}) {
    Answer postponed = d->execute("UPDATE todos SET date = 20240102 WHERE id = '240101000000001'");
    ASSERT_TRUE(postponed.ok()) << postponed.error();
    d->checkpoint();
  }
  ASSERT_EQ(*md5_file_hex(a->database()), *md5_file_hex(b->database())) << "the two files differ after the same edit";

  ASSERT_EQ(answer_text(a->sync(server_->options())), "push");
  ASSERT_NE(server_record(), record_before);
  RunResult equal = run_captured(*b, server_->options());
  ASSERT_EQ(answer_text(equal.answer), "skip") << equal.out;
  EXPECT_TRUE(equal.has_line("[Sync] the local file is the server's, so the server's record is this device's"))
      << equal.out;
  EXPECT_EQ(read_file(b->metadata()), server_record());
  EXPECT_EQ(answer_text(b->sync(server_->options())), "skip");

  expect_edit_travels(*b, *a, server_->options());
}

// Every conflict of a run says it is one, beside its text: the decision's
// two and the one a push meets when it looks again under the lock.
TEST_P(SyncTwoComputersTest, EveryConflictCarriesItsKind) {
  auto a = first_computer();
  auto b = device("b");
  ASSERT_EQ(answer_text(b->sync(server_->options())), "pull");
  auto run_direct = [](Device& d, const Json& options) {
    SyncOptions map;
    for (const auto& [key, value] : options.items()) map[key] = value.get<std::string>();
    return run_sync(*d.app, map);
  };

  // Both changed: the decision's push conflict.
  add_todo(*a, "240101000000002", "a again");
  ASSERT_EQ(answer_text(a->sync(server_->options())), "push");
  add_todo(*b, "240101000000003", "b again");
  auto pushing = run_direct(*b, server_->options());
  ASSERT_FALSE(pushing.ok());
  EXPECT_EQ(pushing.error_kind(), ErrorKind::Conflict) << pushing.error();
  EXPECT_EQ(pushing.error().front(), '{');

  // b unchanged since its record, the server's record no newer: the pull conflict.
  ASSERT_EQ(answer_text(b->sync(server_->options("pull"))), "pull");
  write_file(server_->root() / "sync_metadata.json",
             sync_metadata_to_json({1, 1700000000, 10, "ffffffffffffffffffffffffffffffff"}));
  auto pulling = run_direct(*b, server_->options());
  ASSERT_FALSE(pulling.ok());
  EXPECT_EQ(pulling.error_kind(), ErrorKind::Conflict) << pulling.error();

  // A pell.db without a record beside it: the push's own check.
  fs::remove(server_->root() / "sync_metadata.json");
  add_todo(*b, "240101000000004", "b once more");
  auto checked = run_direct(*b, server_->options());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error_kind(), ErrorKind::Conflict) << checked.error();
}

// Another computer's upload cut short between pell.db and its record: the
// server's record describes a file that is no longer there. The conflict
// offers no server version, for its download could not complete; once the
// user keeps the local one, both computers go on.
TEST_P(SyncTwoComputersTest, ConflictOverAnUploadCutShortOffersNoServerVersion) {
  auto a = first_computer();
  auto b = device("b");
  ASSERT_EQ(answer_text(b->sync(server_->options())), "pull");
  write_file(server_->root() / "pell.db", read_file(a->database()) + std::string(4096, '\0'));

  add_todo(*b, "240101000000003", "b's edit");
  RunResult run = run_captured(*b, server_->options());
  ASSERT_TRUE(is_conflict(run.answer)) << run.out;
  Json conflict = Json::parse(run.answer.error());
  EXPECT_EQ(conflict["data"]["remote_sync_metadata"], sync_metadata_value(SyncMetadata{}));
  EXPECT_NE(conflict["data"]["local_sync_metadata"]["md5"], "");

  ASSERT_EQ(answer_text(b->sync(server_->options("push"))), "push");
  EXPECT_EQ(read_file(server_->root() / "pell.db"), read_file(b->database()));
  ASSERT_EQ(answer_text(a->sync(server_->options())), "pull");
  EXPECT_EQ(todo_ids(*a), (std::vector<std::string>{"240101000000001", "240101000000003"}));
}

// A server (or a proxy in front of it) that answers the upload 412 though
// nothing changed there: a failure in the server's own words, never a conflict
// whose choices cannot complete, and the user's push fails the same way
// instead of asking again. Our own server, which can be told to refuse.
TEST(SyncRefusedWrite, IsAFailureNotAConflict) {
  harness::TempHome home("refused");
  auto d = std::make_unique<Device>(home.root(), "a");
  add_todo(*d, "240101000000001", "mine");
  struct Case {
    const char* what;
    Json rules;
    bool server_has_data;
    const char* line;
  };
  const Case cases[] = {
      {"pell.db's upload on an empty server",
       {{"MOVE /pell.db.uploading", {{"status", 412}}}, {"PUT /pell.db", {{"status", 412}}}},
       false,
       "[Sync] push file error: "},
      {"the record's upload",
       {{"MOVE /sync_metadata.json.uploading", {{"status", 412}}}, {"PUT /sync_metadata.json", {{"status", 412}}}},
       false,
       "[Sync] push sync metadata file error: "},
      {"pell.db's upload over this device's last sync",
       {{"MOVE /pell.db.uploading", {{"status", 412}}}, {"PUT /pell.db", {{"status", 412}}}},
       true,
       "[Sync] push file error: "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path files = home.root() / ("files-" + std::to_string(n));
    fs::path scratch = home.root() / ("scratch-" + std::to_string(n++));
    fs::create_directories(files);
    fs::create_directories(scratch);
    fs::remove(d->metadata());
    if (c.server_has_data) {
      FaultServer clean(Json::object(), scratch, files);
      Json options{{"protocol", "webdav"}, {"url", clean.url()}, {"username", "u"}, {"password", "p"}};
      ASSERT_EQ(answer_text(d->sync(options)), "push");
      add_todo(*d, "24010100000000" + std::to_string(n), "one more");
    }
    const std::string record_before = fs::exists(d->metadata()) ? read_file(d->metadata()) : "";
    FaultServer refusing(c.rules, scratch, files);
    Json options{{"protocol", "webdav"}, {"url", refusing.url()}, {"username", "u"}, {"password", "p"}};
    for (const char* force : {"", "push"}) {
      Json run_options = options;
      if (*force) run_options["force"] = force;
      RunResult run = run_captured(*d, run_options);
      EXPECT_FALSE(is_conflict(run.answer)) << run.out;
      EXPECT_EQ(answer_text(run.answer), kWriteRefusedText) << run.out;
      EXPECT_TRUE(run.has_line(std::string(c.line) + kWriteRefusedText)) << run.out;
      EXPECT_EQ(fs::exists(d->metadata()) ? read_file(d->metadata()) : "", record_before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncTwoComputersTest, ::testing::Values(DavServerKind::Rclone, DavServerKind::Apache),
                         dav_server_kind_name);

}  // namespace
}  // namespace pell

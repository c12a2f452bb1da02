// Runs against servers that answer to hurt: answers shaped to make a text scan
// slow, lock listings that lie, tokens and ETags with line breaks, endless
// bodies and headers, requests that never end, a lock that never expires, an
// address whose "#" or "?" would lead outside the folder, and rclone behind a
// proxy that rewrites the Host. Each run answers within its bound, writes
// nothing outside the user's folders and sends no header of the server's
// making.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "sync/sync_device_id.h"
#include "sync/sync_folder_lock.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"
#include "sync/sync_server_state.h"
#include "sync/sync_test_support.h"
#include "sync/sync_transfer.h"
#include "sync/webdav_client.h"

namespace pell {
namespace {
using namespace sync_testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "dav-user";
constexpr const char* kPassword = "dav-pass";
// The id planted as this device's, so a listing can name its locks.
constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef";
// Far below the minute of CPU a text scan took, far above a parse.
constexpr auto kRunBound = std::chrono::seconds(20);

Json options(const std::string& url, std::optional<std::string> force = std::nullopt) {
  Json o{{"protocol", "webdav"}, {"url", url}, {"username", kUser}, {"password", kPassword}};
  if (force) o["force"] = *force;
  return o;
}

// A fault-server rule answering a lock listing of `count` activelocks owned
// by `owner`, all with one token.
Json lock_listing(const std::string& owner, int count, const std::string& token = "opaquelocktoken:t",
                  const std::string& timeout = "Second-100") {
  return {{"status", 207},
          {"head",
           "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
           "<D:href>/</D:href><D:propstat><D:prop><D:lockdiscovery>"},
          {"body", "<D:activelock><D:owner>" + owner + "</D:owner><D:timeout>" + timeout +
                       "</D:timeout><D:locktoken><D:href>" + token + "</D:href></D:locktoken></D:activelock>"},
          {"repeat", count},
          {"tail", "</D:lockdiscovery></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
                   "</D:multistatus>"}};
}

// A folder that offers locks and has one held by someone else.
Json locked_folder(const Json& listing) {
  return {{"OPTIONS /", {{"status", 200}, {"headers", {{"DAV", "1, 2"}}}}},
          {"LOCK /", {{"status", 423}}},
          {"PROPFIND /", listing}};
}

class SyncHostileServerTest : public ::testing::Test {
 protected:
  SyncHostileServerTest() : root_(home_.root()) {
    device_ = std::make_unique<Device>(root_, "a");
    auto config = device_->app->app_data_dir();
    fs::create_directories(*config);
    write_file(*config / kSyncDeviceIdFile, kDeviceId);
  }
  fs::path scratch() {
    fs::path dir = root_ / ("server-" + std::to_string(servers_++));
    fs::create_directories(dir);
    return dir;
  }
  // Runs and checks the bound; what the data folder holds afterwards is only
  // the program's own files.
  RunResult bounded_run(const Json& run_options) {
    auto start = Clock::now();
    RunResult run = run_captured(*device_, run_options);
    EXPECT_LT(Clock::now() - start, kRunBound) << run.out;
    for (const auto& entry : fs::directory_iterator(device_->data_dir)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.rfind("pell.db", 0) == 0 || name == "sync_metadata.json" || name == kSyncServerStateFile ||
                  name == ".pell.lock")
          << name;
      if (entry.is_regular_file()) {
        EXPECT_LT(entry.file_size(), 64u << 20) << name;
      }
    }
    return run;
  }
  // No request carried a header the server named, nor a line break in a token.
  static void expect_no_injection(const FaultServer& server) {
    for (const Json& r : server.requests()) {
      for (const Json& name : r["headers"]) EXPECT_NE(name.get<std::string>(), "X-Injected") << r.dump();
      for (const char* key : {"if", "lock_token"}) {
        if (!r[key].is_string()) continue;
        EXPECT_EQ(r[key].get<std::string>().find_first_of("\r\n"), std::string::npos) << r.dump();
      }
    }
  }

  harness::TempHome home_{"hostile"};
  fs::path root_;
  int servers_ = 0;
  std::unique_ptr<Device> device_;
};

// Answers a text scan took minutes over: parsed in a moment, and what is no
// multistatus is no property.
TEST_F(SyncHostileServerTest, AnswersShapedForASlowScanAreParsedInTime) {
  struct Case {
    const char* what;
    Json rules;
    std::string answer;  // "push", or the start of the failure text
  };
  const Json scan_bait = {{"status", 207}, {"body", "<getetag"}, {"repeat", 130000}};
  const Json listing_bait = locked_folder(scan_bait);
  const Json nested = {{"status", 207}, {"body", "<a>"}, {"repeat", 100000}};
  const Json entities = {
      {"status", 207},
      {"body", "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
               "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:propstat><D:prop><D:getcontentlength>&b;"
               "</D:getcontentlength></D:prop></D:propstat></D:response></D:multistatus>"}};
  const Case cases[] = {
      {"a file's PROPFIND of \"<getetag\" repeated", {{"PROPFIND /pell.db", scan_bait}}, "push"},
      {"a lock listing of \"<getetag\" repeated", listing_bait, kFolderBusyStart},
      {"elements nested a hundred thousand deep", {{"PROPFIND /pell.db", nested}}, "push"},
      {"entities declared in a document type", {{"PROPFIND /pell.db", entities}}, "push"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    add_todo(*device_, "a-" + std::to_string(servers_), "edit");
    fs::path files = scratch();
    FaultServer server(c.rules, scratch(), files);
    RunResult run = bounded_run(options(server.url(), "push"));
    EXPECT_EQ(answer_text(run.answer).rfind(c.answer, 0), 0u) << run.out;
    if (c.answer == "push") {
      EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
    }
  }
}

// Line breaks in a lock token (the LOCK answer's header, a listing, the
// device's own state file) and in an ETag never reach a request's headers: a
// bad one counts as absent.
TEST_F(SyncHostileServerTest, TokensAndETagsWithLineBreaksAreNotSent) {
  const std::string evil = "opaquelocktoken:x\rX-Injected: 1";
  const Json evil_listing = lock_listing(folder_lock_owner(kDeviceId), 1, "opaquelocktoken:x&#13;&#10;X-Injected: 1 ");
  Json lock_answer = {{"OPTIONS /", {{"status", 200}, {"headers", {{"DAV", "1, 2"}}}}},
                      {"LOCK /", {{"status", 200}, {"headers", {{"Lock-Token", "<" + evil + ">"}}}}},
                      {"UNLOCK /", {{"status", 204}}}};
  const std::string etag_body =
      "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:propstat><D:prop>"
      "<D:getcontentlength>3</D:getcontentlength><D:getetag>\"e&#13;&#10;X-Injected: 1\"</D:getetag>"
      "</D:prop></D:propstat></D:response></D:multistatus>";
  struct Case {
    const char* what;
    Json rules;
    std::string state_token;  // planted in sync_server_state.json
  };
  const Case cases[] = {
      {"the LOCK answer's token", lock_answer, ""},
      {"a listing's token", locked_folder(evil_listing), ""},
      {"the state file's token", lock_answer, "opaquelocktoken:y\r\nX-Injected: 1"},
      {"an ETag", {{"PROPFIND /pell.db", {{"status", 207}, {"body", etag_body}}}, {"HEAD /pell.db", {{"status", 200}}}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    add_todo(*device_, "a-" + std::to_string(servers_), "edit");
    if (!c.state_token.empty()) {
      write_file(device_->data_dir / kSyncServerStateFile, Json{{"lock_token", c.state_token}}.dump());
    }
    FaultServer server(c.rules, scratch(), scratch());
    RunResult run = bounded_run(options(server.url(), "push"));
    (void)run;
    expect_no_injection(server);
  }
}

// A listing that names 7,000 locks of this device costs a few UNLOCKs, not
// thousands; a lock of another device is told with its owner and since when.
TEST_F(SyncHostileServerTest, LyingListingsCostAFewUnlocksAndNameTheHolder) {
  add_todo(*device_, "a-0", "edit");
  {
    Json rules = locked_folder(lock_listing(folder_lock_owner(kDeviceId), 7000));
    rules["UNLOCK /"] = {{"status", 204}};
    FaultServer server(rules, scratch(), scratch());
    RunResult run = bounded_run(options(server.url()));
    EXPECT_EQ(answer_text(run.answer).rfind(kFolderBusyStart, 0), 0u) << run.out;
    int unlocks = 0;
    for (const auto& line : server.request_lines()) unlocks += line == "UNLOCK /";
    EXPECT_LE(unlocks, static_cast<int>(FolderLock::kMostGivenBack)) << run.out;
  }
  {
    FaultServer server(locked_folder(lock_listing("<D:href>mailto:ann@example.org</D:href>", 1)), scratch(), scratch());
    RunResult run = bounded_run(options(server.url()));
    EXPECT_EQ(answer_text(run.answer).rfind(std::string(kFolderBusyStart) + "（锁的持有者：mailto:ann@example.org，自 ", 0), 0u)
        << answer_text(run.answer) << run.out;
    for (const auto& line : server.request_lines()) EXPECT_NE(line, "UNLOCK /");
  }
}

// A download longer than its record stops at the record's size; a header of
// a megabyte has a text of its own; neither fills the disk or the memory.
TEST_F(SyncHostileServerTest, EndlessBodiesAndHeadersStopAtTheirLimits) {
  add_todo(*device_, "a-0", "edit");
  const std::string record = sync_metadata_to_json({9, 1800000000, 45056, "0123456789abcdef0123456789abcdef"});
  const std::string before = read_file(device_->database());
  {
    FaultServer server({{"GET /sync_metadata.json", {{"status", 200}, {"body", record}}},
                        {"GET /pell.db", {{"status", 200}, {"big", 3LL << 30}}}},
                       scratch());
    RunResult run = bounded_run(options(server.url(), "pull"));
    EXPECT_EQ(answer_text(run.answer), kDownloadSizeText) << run.out;
    EXPECT_TRUE(run.has_line("[Sync] pull check error: more than 45056 bytes arrived, the record says 45056")) << run.out;
  }
  {
    FaultServer server({{"GET /sync_metadata.json", {{"status", 200}, {"body", record}, {"big_header", 1 << 20}}}},
                       scratch());
    RunResult run = bounded_run(options(server.url()));
    EXPECT_EQ(answer_text(run.answer), kHeadersTooLargeText) << run.out;
  }
  EXPECT_EQ(read_file(device_->database()), before);
}

// "#" and "?" in the address are refused before any request.
TEST_F(SyncHostileServerTest, AddressWithAFragmentOrQueryIsRefused) {
  fs::path files = scratch();
  FaultServer server(Json::object(), scratch(), files);
  for (const char* tail : {"/notes#2/", "/notes?x=1/", "/notes/?", "/#"}) {
    SCOPED_TRACE(tail);
    RunResult run = bounded_run(options(server.url() + tail));
    EXPECT_EQ(answer_text(run.answer), "服务器地址格式错误");
    EXPECT_NE(run.err.find("[Sync] webdav url error: "), std::string::npos) << run.err;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_empty(files));
}

// A stalled UNLOCK after a confirmed push holds the answer up a few seconds at
// most; a quit ends a run whose request hangs.
TEST_F(SyncHostileServerTest, CleanUpAndQuitDoNotWaitOutTheRequestTimeOut) {
  add_todo(*device_, "a-0", "edit");
  {
    FaultServer server({{"OPTIONS /", {{"status", 200}, {"headers", {{"DAV", "1, 2"}}}}},
                        {"LOCK /", {{"status", 200}, {"headers", {{"Lock-Token", "<opaquelocktoken:held>"}}}}},
                        {"UNLOCK /", {{"hang", true}}}},
                       scratch(), scratch());
    auto start = Clock::now();
    RunResult run = bounded_run(options(server.url()));
    EXPECT_EQ(answer_text(run.answer), "push") << run.out;
    EXPECT_LT(Clock::now() - start, FolderLock::kCleanUpTimeout + std::chrono::seconds(10));
  }
  {
    FaultServer server({{"GET /sync_metadata.json", {{"hang", true}}}}, scratch());
    std::promise<Answer> answered;
    device_->app->invoke(CommandCall("sync-data", "start_sync", Json{{"options", options(server.url())}},
                                     {"main", "main", true}, [&](Answer a) { answered.set_value(std::move(a)); }));
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (server.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(server.requests().empty());
    auto quit = Clock::now();
    device_->app->run_event(RunEvent::ExitRequested);
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(Clock::now() - quit, std::chrono::seconds(10));
    EXPECT_EQ(answer_text(future.get()), kStoppedText);
  }
}

// What a push of this device killed on the way left on the server goes at its
// next push; another device's upload stays.
TEST_F(SyncHostileServerTest, NextPushRemovesThisDevicesLeftoverUploads) {
  fs::path files = scratch();
  write_file(files / "pell.db.uploading-killed1", "part of an upload");
  write_file(files / "sync_metadata.json.uploading-killed1", "{");
  write_file(files / "pell.db.uploading-another", "another device's");
  write_file(device_->data_dir / kSyncServerStateFile, Json{{"upload_tag", "killed1"}}.dump());
  add_todo(*device_, "a-0", "edit");
  FaultServer server(Json::object(), scratch(), files);
  RunResult run = bounded_run(options(server.url()));
  ASSERT_EQ(answer_text(run.answer), "push") << run.out;
  EXPECT_FALSE(fs::exists(files / "pell.db.uploading-killed1"));
  EXPECT_FALSE(fs::exists(files / "sync_metadata.json.uploading-killed1"));
  EXPECT_TRUE(fs::exists(files / "pell.db.uploading-another"));
}

class SyncLockOwnerTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  harness::TempHome home_{"owner"};
};

// Devices are told apart by their ids, not by host and path: a lock another
// device left is not given back by this one, and it is told with its owner.
// One that outlives any push (a day-long time-out, met ten minutes before) is
// removed. (rclone does not list its locks: see the fault server's cases.)
TEST_P(SyncLockOwnerTest, ForeignLocksAreToldAndStaleOnesRemoved) {
  RealDavServer server(GetParam(), home_.root() / "server");
  auto a = std::make_unique<Device>(home_.root(), "a");
  auto b = std::make_unique<Device>(home_.root(), "b");
  add_todo(*a, "a-0", "first");
  RunResult first = run_captured(*a, server.options());
  ASSERT_EQ(answer_text(first.answer), "push") << first.out;
  auto b_id = sync_device_id(*b->app);
  auto a_id = sync_device_id(*a->app);
  ASSERT_TRUE(b_id.ok() && a_id.ok());
  EXPECT_NE(*a_id, *b_id);

  auto client = sync_client_from_options(server.options().get<SyncOptions>());
  ASSERT_TRUE(client.ok()) << client.error();
  std::string b_lock;
  ASSERT_FALSE((*client)->lock_folder(folder_lock_owner(*b_id), 100, &b_lock));
  add_todo(*a, "a-1", "second");
  RunResult busy = run_captured(*a, server.options());
  EXPECT_EQ(answer_text(busy.answer).rfind(std::string(kFolderBusyStart) + "（锁的持有者：" + folder_lock_owner(*b_id), 0), 0u)
      << answer_text(busy.answer) << busy.out;
  ASSERT_FALSE((*client)->unlock_folder(b_lock));

  std::string day_lock;
  ASSERT_FALSE((*client)->lock_folder("a tool that forgot its lock", 86400, &day_lock));
  RunResult met = run_captured(*a, server.options());
  EXPECT_EQ(answer_text(met.answer).rfind(std::string(kFolderBusyStart) + "（锁的持有者：a tool that forgot its lock", 0), 0u)
      << answer_text(met.answer) << met.out;
  // Ten minutes and more later, as far as the device's notes go.
  fs::path state_file = a->data_dir / kSyncServerStateFile;
  Json state = Json::parse(read_file(state_file));
  ASSERT_EQ(state["foreign_lock_token"], day_lock);
  state["foreign_lock_seen"] = state["foreign_lock_seen"].get<uint64_t>() - FolderLock::kLongestLockSeconds - 60;
  write_file(state_file, state.dump());
  RunResult removed = run_captured(*a, server.options());
  EXPECT_EQ(answer_text(removed.answer), "push") << removed.out;
  EXPECT_NE(removed.out.find("outlived any push, so it is removed"), std::string::npos) << removed.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncLockOwnerTest, ::testing::Values(DavServerKind::Apache),
                         dav_server_kind_name);

// rclone behind a proxy that rewrites the Host: a fresh device's first push
// on an empty server, another device's pull, and a push after it.
TEST(SyncHostRewriteTest, RcloneBehindAProxyPushesAndPulls) {
  harness::TempHome home("proxy");
  RcloneServer rclone(home.root() / "server");
  std::unique_ptr<Child> proxy_child;
  int proxy = start_port_printer({"/usr/bin/python3", std::string(PELL_SOURCE_DIR) + "/sync/host_rewrite_proxy.py",
                                  std::to_string(rclone.port())},
                                 home.root() / "proxy.log", proxy_child);
  Json through{{"protocol", "webdav"}, {"url", "http://127.0.0.1:" + std::to_string(proxy)},
               {"username", RcloneServer::kUser}, {"password", RcloneServer::kPassword}};
  auto a = std::make_unique<Device>(home.root(), "a");
  auto b = std::make_unique<Device>(home.root(), "b");
  add_todo(*a, "a-0", "first");
  RunResult first = run_captured(*a, through);
  ASSERT_EQ(answer_text(first.answer), "push") << first.out;
  EXPECT_EQ(read_file(rclone.root() / "pell.db"), read_file(a->database()));
  Json pull = through;
  pull["force"] = "pull";
  ASSERT_EQ(answer_text(b->sync(pull)), "pull");
  add_todo(*b, "b-1", "b's edit");
  RunResult again = run_captured(*b, through);
  ASSERT_EQ(answer_text(again.answer), "push") << again.out;
  EXPECT_EQ(read_file(rclone.root() / "pell.db"), read_file(b->database()));
  EXPECT_EQ(answer_text(a->sync(through)), "pull");
}

}  // namespace
}  // namespace pell

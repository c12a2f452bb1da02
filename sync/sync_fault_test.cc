// Runs of `start_sync` against a server of our own that fails on purpose:
// every failure's text and console lines, basic authentication on every
// request, and a pull that fails halfway leaving pell.db untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_options.h"
#include "sync/sync_test_support.h"
#include "sync/webdav_client.h"

namespace pell {
namespace {
using namespace sync_testing;

constexpr const char* kUser = "dav-user";
constexpr const char* kPassword = " s3cret wörd ";  // sent trimmed
constexpr const char* kBasicAuth = "Basic ZGF2LXVzZXI6czNjcmV0IHfDtnJk";

class SyncFaultTest : public ::testing::Test {
 protected:
  SyncFaultTest() : root_(home_.root()) {
    device_ = std::make_unique<Device>(root_, "a");
  }
  ~SyncFaultTest() override {
    device_.reset();
  }
  static Json options(const std::string& url, std::optional<std::string> force = std::nullopt) {
    Json o{{"protocol", "webdav"}, {"url", url}, {"username", kUser}, {"password", kPassword}};
    if (force) o["force"] = *force;
    return o;
  }

  fs::path scratch() {
    fs::path dir = root_ / ("server-" + std::to_string(servers_++));
    fs::create_directories(dir);
    return dir;
  }

  // A PROPFIND answer as Apache's mod_dav writes it.
  static std::string multistatus_of(uint64_t length) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\" "
           "xmlns:ns0=\"DAV:\">\n<D:response xmlns:lp1=\"DAV:\">\n<D:href>/pell.db</D:href>\n<D:propstat>\n"
           "<D:prop>\n<lp1:getcontentlength>" +
           std::to_string(length) +
           "</lp1:getcontentlength>\n</D:prop>\n<D:status>HTTP/1.1 200 OK</D:status>\n</D:propstat>\n"
           "</D:response>\n</D:multistatus>\n";
  }

  harness::TempHome home_{"fault"};  // also the devices' config directories
  fs::path root_;
  int servers_ = 0;
  std::unique_ptr<Device> device_;
};

TEST_F(SyncFaultTest, EachFailureHasItsTextAndLines) {
  const std::string remote_record = sync_metadata_to_json({5, 1700000000, 3, "0123456789abcdef0123456789abcdef"});
  // A record of the size the cut body promises: the download ends early, not long.
  const std::string cut_record = sync_metadata_to_json({5, 1700000000, 300000, "0123456789abcdef0123456789abcdef"});
  device_->checkpoint();
  const uint64_t database_size = fs::file_size(device_->database());
  struct Case {
    const char* what;
    Json rules;
    std::string error;                  // the whole text, or its start when it ends in "*"
    std::vector<std::string> lines;     // each a whole console line or its start
    std::vector<std::string> no_lines;  // starts of lines that must not appear
  };
  const Case cases[] = {
      {"401",
       {{"GET /sync_metadata.json", {{"status", 401}}}},
       "用户名或密码错误",
       {"[Sync] read temp file error: 用户名或密码错误"},
       {"[Sync] remote error"}},
      {"402", {{"GET /sync_metadata.json", {{"status", 402}}}}, "用户名或密码错误", {}, {"[Sync] remote error"}},
      {"403 on the metadata",
       {{"GET /sync_metadata.json", {{"status", 403}}}},
       "failed to open file",
       {"[Sync] remote error: failed to open file", "[Sync] read temp file error: failed to open file"},
       {}},
      {"400",
       {{"GET /sync_metadata.json", {{"status", 400}}}, {"PUT /pell.db.uploading", {{"status", 500}}}},
       "服务器地址错误或无法连接",
       {"[Sync] read temp file error: 文件不存在", "[Sync] push file error: 服务器地址错误或无法连接"},
       {"[Sync] remote error"}},
      {"404, then 403 on the upload",
       {{"PUT /pell.db.uploading", {{"status", 403}}}},
       "failed to open file",
       {"[Sync] read temp file error: 文件不存在", "[Sync] push started", "[Sync] remote error: failed to open file",
        "[Sync] push file error: failed to open file"},
       {}},
      {"upload accepted, metadata upload refused",
       {{"PUT /pell.db.uploading", {{"status", 201}}},
        {"MOVE /pell.db.uploading", {{"status", 204}}},
        // The look before the upload finds no pell.db; the one after finds it.
        {"PROPFIND /pell.db", {{"status", 207}, {"body", multistatus_of(database_size)}, {"every", 2}}},
        {"PUT /sync_metadata.json.uploading", {{"status", 401}}}},
       "用户名或密码错误",
       {"[Sync] push sync metadata file error: 用户名或密码错误"},
       {}},
      {"upload accepted, its move answered 500",
       {{"PUT /pell.db.uploading", {{"status", 201}}}, {"MOVE /pell.db.uploading", {{"status", 500}}}},
       "服务器地址错误或无法连接",
       {"[Sync] push file error: 服务器地址错误或无法连接"},
       {"[Sync] the server does not move files"}},
      {"500",
       {{"GET /sync_metadata.json", {{"status", 500}}}},
       "服务器地址错误或无法连接",
       {"[Sync] read temp file error: 服务器地址错误或无法连接"},
       {"[Sync] remote error"}},
      {"a redirect is no success",
       {{"GET /sync_metadata.json", {{"status", 301}}}},
       "服务器地址错误或无法连接",
       {},
       {}},
      {"metadata lacks a field",
       {{"GET /sync_metadata.json", {{"status", 200}, {"body", "{\"version\":1}"}}}},
       "missing field `timestamp`",
       {"[Sync] parse temp file error: missing field `timestamp`",
        "[Sync] read temp file error: missing field `timestamp`"},
       {}},
      {"metadata is garbage",
       {{"GET /sync_metadata.json", {{"status", 200}, {"body", "<html>"}}}},
       "parse error*",
       {"[Sync] parse temp file error: parse error"},
       {}},
      {"metadata body cut halfway",
       {{"GET /sync_metadata.json", {{"status", 200}, {"cut", 1000}}}},
       "IO error (*",
       {"[Sync] remote error: IO error (", "[Sync] read temp file error: IO error ("},
       {}},
      {"database body cut halfway",
       {{"GET /sync_metadata.json", {{"status", 200}, {"body", cut_record}}},
        {"GET /pell.db", {{"status", 200}, {"cut", 300000}}}},
       "IO error (*",
       {"[Sync] pull started", "[Sync] remote error: IO error (", "[Sync] pull file error: IO error ("},
       {"[Sync] pull succeed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultServer server(c.rules, scratch());
    device_->checkpoint();
    std::string database_before = read_file(device_->database());
    bool forced_pull = c.rules.contains("GET /pell.db");
    RunResult run =
        run_captured(*device_, options(server.url(), forced_pull ? std::optional<std::string>("pull") : std::nullopt));
    ASSERT_FALSE(run.answer.ok()) << run.out;
    if (c.error.back() == '*') {
      EXPECT_EQ(run.answer.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << run.answer.error();
    } else {
      EXPECT_EQ(run.answer.error(), c.error);
    }
    for (const auto& line : c.lines) {
      EXPECT_NE(run.out.find("\n" + line), std::string::npos) << line << "\n" << run.out;
    }
    for (const auto& line : c.no_lines) EXPECT_EQ(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
    for (const Json& request : server.requests()) EXPECT_EQ(request["authorization"], kBasicAuth) << request.dump();
    // A failed pull leaves the database byte for byte, and it still answers.
    EXPECT_EQ(read_file(device_->database()), database_before);
    EXPECT_TRUE(device_->select("SELECT count(*) AS n FROM todos").ok());
  }
}

// One "/" between the folder and each name, whatever the address ends in.
TEST_F(SyncFaultTest, RequestsGoBelowTheBaseUrlWithOneSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/", ""}, {"/dav", "/dav"}, {"/dav/", "/dav"}, {"/dav//", "/dav"}};
  for (const auto& [typed, folder] : cases) {
    SCOPED_TRACE(typed);
    fs::path files = scratch();
    fs::create_directories(files / folder.substr(std::min<size_t>(1, folder.size())));
    FaultServer server(Json::object(), scratch(), files);
    ASSERT_TRUE(device_->execute("INSERT INTO todos (id, content, date) VALUES ($1, 'x', 20240101)",
                                 Json{"24010100000" + std::to_string(servers_)})
                    .ok());
    device_->checkpoint();
    Answer answer = device_->sync(options(server.url() + typed, "push"));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value(), "push");
    // Under the folder's lock where there is one, after a look at both files
    // there, each file goes up under a name of its own, is moved onto its
    // name, so the server never shows a part of it, and is then looked for
    // there; the database first; then both are read back.
    const std::string f = folder;
    EXPECT_EQ(server.request_lines(),
              (std::vector<std::string>{"GET " + f + "/sync_metadata.json", "OPTIONS " + f + "/",
                                        "GET " + f + "/sync_metadata.json", "PROPFIND " + f + "/pell.db",
                                        "PUT " + f + "/pell.db.uploading",
                                        "MOVE " + f + "/pell.db.uploading", "PROPFIND " + f + "/pell.db",
                                        "PUT " + f + "/sync_metadata.json.uploading",
                                        "MOVE " + f + "/sync_metadata.json.uploading",
                                        "PROPFIND " + f + "/sync_metadata.json", "GET " + f + "/sync_metadata.json",
                                        "PROPFIND " + f + "/pell.db"}));
    auto requests = server.requests();
    EXPECT_EQ(requests[4]["length"], fs::file_size(device_->database()));
    EXPECT_EQ(requests[5]["destination"], server.url() + f + "/pell.db");
    EXPECT_EQ(requests[5]["overwrite"], "F");  // the server had none: a pell.db that came since is not replaced
    EXPECT_EQ(requests[7]["length"], fs::file_size(device_->metadata()));
    EXPECT_EQ(requests[8]["destination"], server.url() + f + "/sync_metadata.json");
    fs::path served = files / folder.substr(std::min<size_t>(1, folder.size()));
    EXPECT_EQ(read_file(served / "pell.db"), read_file(device_->database()));
    EXPECT_EQ(read_file(served / "sync_metadata.json"), read_file(device_->metadata()));
  }
}

// A push that cannot see its file on the server afterwards says so and
// changes nothing here: the next run pushes again.
TEST_F(SyncFaultTest, PushThatTheServerDoesNotConfirmFailsAndIsTriedAgain) {
  struct Case {
    const char* what;
    Json rules;
    std::string error;  // empty: the push succeeds all the same
    std::string line;   // a console line's start
  };
  const std::string unconfirmed = "无法确认文件已上传到服务器";
  const Case cases[] = {
      {"MOVE answers success, and the file lands nowhere",
       {{"MOVE /pell.db.uploading", {{"move_lies", true}}}, {"PUT /pell.db", {{"status", 201}}}},
       unconfirmed, "[Sync] upload check error: the server has no file pell.db"},
      {"MOVE answers success, the direct upload lands",
       {{"MOVE /pell.db.uploading", {{"move_lies", true}}}},
       "", "[Sync] the moved file is not on the server (the server has no file pell.db), so it is uploaded under its own name"},
      {"PROPFIND without getcontentlength, HEAD refused",
       {{"PROPFIND /pell.db", {{"no_length", true}}}, {"HEAD /pell.db", {{"status", 405}}}},
       unconfirmed, "[Sync] upload check error: the server does not tell the length of pell.db"},
      {"PROPFIND refused, HEAD tells the length",
       {{"PROPFIND /pell.db", {{"status", 405}}}, {"PROPFIND /sync_metadata.json", {{"status", 405}}}},
       "", "[Sync] push succeed"},
      {"one byte more on the server",
       {{"PROPFIND /pell.db", {{"length_delta", 1}}}},
       unconfirmed, "[Sync] upload check error: the server holds "},
      {"one byte less on the server",
       {{"PROPFIND /pell.db", {{"length_delta", -1}}}},
       unconfirmed, "[Sync] upload check error: the server holds "},
      {"the record is the file that lands nowhere",
       {{"MOVE /sync_metadata.json.uploading", {{"move_lies", true}}}, {"PUT /sync_metadata.json", {{"status", 201}}}},
       unconfirmed, "[Sync] push sync metadata file error: " + unconfirmed},
  };
  const std::string local_record = sync_metadata_to_json({3, 1700000000, 1, "0123456789abcdef0123456789abcdef"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(device_->metadata(), local_record);
    ASSERT_TRUE(device_->execute("INSERT INTO todos (id, content, date) VALUES ($1, 'x', 20240101)",
                                 Json{"24010100000" + std::to_string(servers_)})
                    .ok());
    device_->checkpoint();
    const std::string database_before = read_file(device_->database());
    fs::path files = scratch();
    {
      FaultServer server(c.rules, scratch(), files);
      RunResult run = run_captured(*device_, options(server.url()));
      EXPECT_NE(run.out.find("\n" + c.line), std::string::npos) << run.out;
      if (!c.error.empty()) {
        ASSERT_FALSE(run.answer.ok()) << run.out;
        EXPECT_EQ(run.answer.error(), c.error);
        EXPECT_EQ(run.out.find("[Sync] push succeed"), std::string::npos);
        EXPECT_EQ(read_file(device_->database()), database_before);
        EXPECT_EQ(read_file(device_->metadata()), local_record);
        for (const auto& entry : fs::directory_iterator(device_->data_dir)) {
          EXPECT_EQ(entry.path().filename().string().rfind(".pell-sync-", 0), std::string::npos) << entry.path();
        }
        EXPECT_FALSE(fs::exists(files / "sync_metadata.json"));
        EXPECT_FALSE(fs::exists(files / "pell.db.uploading"));
      } else {
        ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
        EXPECT_EQ(run.answer.value(), "push");
      }
    }
    if (!c.error.empty()) {
      // The same folder served without the fault: the next run pushes.
      FaultServer server(Json::object(), scratch(), files);
      Answer again = device_->sync(options(server.url()));
      ASSERT_TRUE(again.ok()) << again.error();
      EXPECT_EQ(again.value(), "push");
    }
    EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
    auto record = parse_sync_metadata(read_file(files / "sync_metadata.json"));
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->version, 4u);
    EXPECT_EQ(record->size, fs::file_size(device_->database()));
    EXPECT_EQ(record->md5, *md5_file_hex(device_->database()));
    EXPECT_EQ(read_file(device_->metadata()), read_file(files / "sync_metadata.json"));
  }
}

// A server without MOVE: the files go up under their own names, said once.
TEST_F(SyncFaultTest, ServerThatRefusesMoveGetsDirectUploads) {
  for (int status : {405, 501}) {
    SCOPED_TRACE(status);
    fs::path files = scratch();
    FaultServer server({{"MOVE /pell.db.uploading", {{"status", status}}},
                        {"MOVE /sync_metadata.json.uploading", {{"status", status}}}},
                       scratch(), files);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(device_->execute("INSERT INTO todos (id, content, date) VALUES ($1, 'x', 20240101)",
                                   Json{"2401010000000" + std::to_string(status) + std::to_string(round)})
                      .ok());
      RunResult run = run_captured(*device_, options(server.url(), "push"));
      ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
      size_t said = 0;
      for (size_t at = run.out.find("[Sync] the server does not move files"); at != std::string::npos;
           at = run.out.find("[Sync] the server does not move files", at + 1)) {
        ++said;
      }
      EXPECT_EQ(said, round == 0 ? 1u : 0u) << run.out;
    }
    EXPECT_EQ(server.request_lines(),
              (std::vector<std::string>{"GET /sync_metadata.json", "OPTIONS /", "GET /sync_metadata.json",
                                        "PROPFIND /pell.db", "PUT /pell.db.uploading", "MOVE /pell.db.uploading",
                                        "DELETE /pell.db.uploading", "PUT /pell.db", "PROPFIND /pell.db",
                                        "PUT /sync_metadata.json", "PROPFIND /sync_metadata.json",
                                        "GET /sync_metadata.json", "PROPFIND /pell.db",  // the first push tries
                                        "GET /sync_metadata.json", "OPTIONS /", "GET /sync_metadata.json",
                                        "PROPFIND /pell.db", "PUT /pell.db", "PROPFIND /pell.db",
                                        "PUT /sync_metadata.json", "PROPFIND /sync_metadata.json",
                                        "GET /sync_metadata.json", "PROPFIND /pell.db"}));  // the second knows
    EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
    EXPECT_EQ(read_file(files / "sync_metadata.json"), read_file(device_->metadata()));
    EXPECT_FALSE(fs::exists(files / "pell.db.uploading"));
  }
}

TEST_F(SyncFaultTest, BadOptionsChangeNoFile) {
  device_->checkpoint();
  std::string before = read_file(device_->database());
  const std::pair<Json, std::string> cases[] = {
      {{{"url", "http://x"}, {"username", "u"}, {"password", "p"}}, "同步方式不能为空"},
      {{{"protocol", "webdav"}, {"url", "http://x:port"}, {"username", "u"}, {"password", "p"}}, "服务器地址格式错误"},
      {{{"protocol", "webdav"}, {"url", "http://x"}, {"username", "u"}, {"password", "  "}}, "密码不能为空"},
  };
  for (const auto& [o, message] : cases) {
    RunResult run = run_captured(*device_, o);
    ASSERT_FALSE(run.answer.ok());
    EXPECT_EQ(run.answer.error(), message);
    EXPECT_TRUE(run.has_line("[Sync] read temp file error: " + message)) << run.out;
  }
  // Texts only: a number or null is the shell's argument error, and no run starts.
  for (Json bad : {Json{{"protocol", 1}}, Json{{"protocol", nullptr}}, Json("webdav"), Json(nullptr)}) {
    RunResult run = run_captured(*device_, bad);
    ASSERT_FALSE(run.answer.ok()) << bad.dump();
    EXPECT_NE(run.answer.error().find("options"), std::string::npos) << run.answer.error();
    EXPECT_EQ(run.out.find("[Sync]"), std::string::npos) << bad.dump();
  }
  // Only the exact name is claimed.
  Plugin* plugin = device_->app->plugin("sync-data");
  for (const char* name : {"start_sync ", "Start_sync", "start", ""}) {
    CommandCall call("sync-data", name, Json{{"options", Json::object()}}, {"main", "main", true}, [](Answer) {});
    EXPECT_FALSE(plugin->dispatch(*device_->app, call)) << name;
  }
  EXPECT_EQ(read_file(device_->database()), before);
  EXPECT_FALSE(fs::exists(device_->metadata()));
}

TEST_F(SyncFaultTest, PasswordInTheAddressIsNotPrinted) {
  FaultServer server({{"GET /sync_metadata.json", {{"status", 401}}}}, scratch());
  std::string url = server.url();
  url.insert(url.find("//") + 2, "me:s3cret@");
  RunResult run = run_captured(*device_, options(url));
  EXPECT_EQ(run.answer.error(), "用户名或密码错误");
  EXPECT_NE(run.out.find("\"url\": \"http://me:***@127.0.0.1:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
  // The option's password wins over the one in the address.
  EXPECT_EQ(server.requests().at(0)["authorization"], kBasicAuth);
}

// The page moved the data directory and has not reloaded yet: the database
// open in the former folder is not the file a run works on.
TEST_F(SyncFaultTest, MovedDataDirectoryIsSyncedWithoutTouchingTheOpenDatabase) {
  fs::path moved = root_ / "moved";
  fs::create_directories(moved);
  (*open_settings_store(*device_->app))->set(kDataDirKey, moved.string());

  FaultServer empty(Json::object(), scratch());
  RunResult missing = run_captured(*device_, options(empty.url()));
  EXPECT_EQ(missing.answer.error(), "计算MD5失败");
  EXPECT_TRUE(missing.has_line("[Sync] md5 error: No such file or directory")) << missing.out;

  // The server's file: a real database that its record describes.
  fs::path files = scratch();
  fs::path served = files / "pell.db";
  ASSERT_TRUE(device_->execute("INSERT INTO todos (id, content, date) VALUES ('240101000000009', 'served', 1)").ok());
  device_->checkpoint();
  fs::copy_file(device_->database(), served);
  write_file(moved / "pell.db", "old bytes");
  const std::string record = sync_metadata_to_json({2, 1, fs::file_size(served), *md5_file_hex(served)});
  write_file(files / "sync_metadata.json", record);
  FaultServer server(Json::object(), scratch(), files);
  std::string open_before = read_file(device_->database());
  Answer pulled = device_->sync(options(server.url(), "pull"));
  ASSERT_TRUE(pulled.ok()) << pulled.error();
  EXPECT_EQ(read_file(moved / "pell.db"), read_file(served));
  EXPECT_EQ(read_file(moved / "sync_metadata.json"), record);
  EXPECT_EQ(read_file(device_->database()), open_before);
  EXPECT_TRUE(device_->select("SELECT count(*) AS n FROM todos").ok());
}

// A download that is not what the server's record describes, or not a sound
// database, never takes the place of pell.db: the pull says why, and the
// database, its side files' data and sync_metadata.json stay as they were.
TEST_F(SyncFaultTest, PullRefusesADownloadThatIsNotWhatItsRecordSays) {
  ASSERT_TRUE(device_->execute("INSERT INTO todos (id, content, date) VALUES ('240101000000009', 'server', 1)").ok());
  device_->checkpoint();
  const std::string good = read_file(device_->database());
  ASSERT_TRUE(device_->execute("DELETE FROM todos WHERE id = '240101000000009'").ok());
  const std::string local_record = sync_metadata_to_json({4, 1700000000, 1, "0123456789abcdef0123456789abcdef"});
  write_file(device_->metadata(), local_record);

  auto record_of = [](const std::string& bytes) {
    fs::path file = fs::temp_directory_path() / ("pell-record-" + std::to_string(::getpid()));
    write_file(file, bytes);
    std::string record = sync_metadata_to_json({9, 1800000000, bytes.size(), *md5_file_hex(file)});
    fs::remove(file);
    return record;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x5A;
  std::string damaged = good;  // a b-tree page overwritten, and a record that describes the damage
  std::fill(damaged.begin() + 4096, damaged.begin() + 3 * 4096, '\xFF');
  const std::string garbage(good.size(), 'g');

  struct Case {
    const char* what;
    std::string served;
    std::string record;
    Json rules;
    std::string error;  // the whole text, or its start when it ends in "*"
    std::string line;   // the start of a console line
  };
  const Case cases[] = {
      {"a shorter body", good.substr(0, good.size() / 2), record_of(good), Json::object(),
       "下载的数据库文件大小与同步记录不符", "[Sync] pull check error: " + std::to_string(good.size() / 2) + " bytes"},
      {"a longer body", good + "tail", record_of(good), Json::object(), "下载的数据库文件大小与同步记录不符",
       "[Sync] pull check error: more than " + std::to_string(good.size()) + " bytes arrived, the record says " +
           std::to_string(good.size())},
      {"garbage with status 200", garbage, record_of(good), Json::object(), "下载的数据库文件MD5与同步记录不符",
       "[Sync] pull check error: the file's md5 is "},
      {"garbage that its record describes", garbage, record_of(garbage), Json::object(), "下载的数据库文件已损坏",
       "[Sync] pull check error: error returned from database: (code: 26) file is not a database"},
      {"a record whose md5 is not its file's", flipped, record_of(good), Json::object(),
       "下载的数据库文件MD5与同步记录不符", "[Sync] pull check error: the file's md5 is "},
      {"a damaged database that its record describes", damaged, record_of(damaged), Json::object(),
       "下载的数据库文件已损坏", "[Sync] pull check error: "},
      {"a body cut halfway", good, record_of(good), Json{{"GET /pell.db", {{"cut_file", true}}}}, "IO error (*",
       "[Sync] pull file error: IO error ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path files = scratch();
    write_file(files / "pell.db", c.served);
    write_file(files / "sync_metadata.json", c.record);
    FaultServer server(c.rules, scratch(), files);
    device_->checkpoint();
    std::string database_before = read_file(device_->database());
    Answer rows_before = device_->select("SELECT id, content FROM todos ORDER BY id");

    RunResult run = run_captured(*device_, options(server.url(), "pull"));
    ASSERT_FALSE(run.answer.ok()) << run.out;
    if (c.error.back() == '*') {
      EXPECT_EQ(run.answer.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << run.answer.error();
    } else {
      EXPECT_EQ(run.answer.error(), c.error);
      EXPECT_TRUE(run.has_line("[Sync] pull file error: " + c.error)) << run.out;
    }
    EXPECT_NE(run.out.find("\n" + c.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[Sync] pull succeed"), std::string::npos);

    EXPECT_EQ(read_file(device_->database()), database_before);
    EXPECT_EQ(read_file(device_->metadata()), local_record);
    EXPECT_EQ(device_->select("SELECT id, content FROM todos ORDER BY id").value(), rows_before.value());
    for (const auto& entry : fs::directory_iterator(device_->data_dir)) {
      EXPECT_EQ(entry.path().filename().string().rfind(".pell-sync-", 0), std::string::npos) << entry.path();
    }
  }
}

// Adds `rows` to-dos of half a kilobyte each: a change that makes pell.db
// longer, so that even a server without ETags shows it.
void add_rows(Device& device, const std::string& prefix, int rows) {
  ASSERT_TRUE(device
                  .execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
                           std::to_string(rows) + ") INSERT INTO todos (id, content, date) SELECT '" + prefix +
                           "' || x, hex(randomblob(250)), 1 FROM n")
                  .ok());
  device.checkpoint();
}

// A server folder's two files, to tell that a run changed nothing there.
std::pair<std::string, std::string> folder_files(const fs::path& files) {
  auto text = [](const fs::path& f) { return fs::exists(f) ? read_file(f) : std::string("(none)"); };
  return {text(files / "pell.db"), text(files / "sync_metadata.json")};
}

// A server that holds pell.db and answers its record with 404 or 400 is not
// empty: the run answers the conflict, and nothing is pushed over the file.
TEST_F(SyncFaultTest, DatabaseWhoseRecordIsMissingIsNotAnEmptyServer) {
  for (const Json& rules : {Json::object(), Json{{"GET /sync_metadata.json", {{"status", 400}}}}}) {
    SCOPED_TRACE(rules.dump());
    fs::path files = scratch();
    write_file(files / "pell.db", "another device's database");
    FaultServer server(rules, scratch(), files);
    add_todo(*device_, "a-" + std::to_string(servers_), "this device's");
    const auto before = folder_files(files);
    const std::string record_before = fs::exists(device_->metadata()) ? read_file(device_->metadata()) : "";
    RunResult run = run_captured(*device_, options(server.url()));
    EXPECT_TRUE(is_conflict(run.answer)) << run.out;
    EXPECT_TRUE(run.has_line("[Sync] read temp file error: 文件不存在")) << run.out;
    EXPECT_TRUE(run.has_line("[Sync] push conflict")) << run.out;
    EXPECT_EQ(folder_files(files), before);
    EXPECT_EQ(fs::exists(device_->metadata()) ? read_file(device_->metadata()) : "", record_before);
  }
}

// The record's upload answered 500 after pell.db was moved into place: the
// server's record now describes an older file. A device in step with that
// record meets the conflict instead of pushing over the newer file; the
// device whose push it was takes the file as its own and pushes again.
TEST_F(SyncFaultTest, RecordUploadAnswered500LeavesNoRoomForAnOlderDevice) {
  fs::path files = scratch();
  auto b = std::make_unique<Device>(root_, "b");
  {
    FaultServer clean(Json::object(), scratch(), files);
    add_todo(*device_, "a-0", "first");
    ASSERT_EQ(answer_text(device_->sync(options(clean.url()))), "push");
    ASSERT_EQ(answer_text(b->sync(options(clean.url(), "pull"))), "pull");
  }
  add_rows(*device_, "a-", 40);
  {
    FaultServer failing({{"PUT /sync_metadata.json.uploading", {{"status", 500}}}}, scratch(), files);
    RunResult run = run_captured(*device_, options(failing.url()));
    EXPECT_EQ(answer_text(run.answer), "服务器地址错误或无法连接") << run.out;
  }
  add_todo(*b, "b-1", "b's edit");
  FaultServer clean(Json::object(), scratch(), files);
  const auto before = folder_files(files);
  RunResult older = run_captured(*b, options(clean.url()));
  EXPECT_TRUE(is_conflict(older.answer)) << older.out;
  EXPECT_NE(older.out.find("[Sync] push check error: the server's pell.db holds "), std::string::npos) << older.out;
  EXPECT_EQ(folder_files(files), before);

  RunResult again = run_captured(*device_, options(clean.url()));
  ASSERT_EQ(answer_text(again.answer), "push") << again.out;
  EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
  EXPECT_EQ(read_file(files / "sync_metadata.json"), read_file(device_->metadata()));
}

// The check after the record's MOVE answered 503, though the record had
// arrived: the run could not confirm it, and the next run, after one more
// edit and no other device, finds that record there and takes it as its own.
TEST_F(SyncFaultTest, RecordThatArrivedUnconfirmedIsTakenAsOwnByTheNextRun) {
  fs::path files = scratch();
  add_todo(*device_, "a-0", "first");
  std::vector<std::string> upload_names;
  {
    FaultServer failing({{"PROPFIND /sync_metadata.json", {{"status", 503}}}, {"HEAD /sync_metadata.json", {{"status", 503}}}},
                        scratch(), files);
    RunResult run = run_captured(*device_, options(failing.url()));
    EXPECT_EQ(answer_text(run.answer), "无法确认文件已上传到服务器") << run.out;
    for (const Json& r : failing.requests()) {
      if (r["method"] == "PUT" && r["path"] == "/pell.db.uploading") upload_names.push_back(r["raw_path"]);
    }
  }
  ASSERT_TRUE(fs::exists(files / "sync_metadata.json"));
  add_todo(*device_, "a-1", "one more");
  FaultServer clean(Json::object(), scratch(), files);
  RunResult next = run_captured(*device_, options(clean.url()));
  ASSERT_EQ(answer_text(next.answer), "push") << next.out;
  EXPECT_TRUE(next.has_line("[Sync] the server holds the record this device uploaded last, so it is this device's record"))
      << next.out;
  auto record = parse_sync_metadata(read_file(files / "sync_metadata.json"));
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->version, 2u);
  EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
  for (const Json& r : clean.requests()) {
    if (r["method"] == "PUT" && r["path"] == "/pell.db.uploading") upload_names.push_back(r["raw_path"]);
  }
  // Each run uploads under a name of its own.
  ASSERT_EQ(upload_names.size(), 2u);
  EXPECT_NE(upload_names[0], upload_names[1]);
  for (const auto& name : upload_names) EXPECT_EQ(name.rfind("/pell.db.uploading-", 0), 0u) << name;
}

// A record answer of 100 MiB is refused as soon as it passes 64 KiB, and a
// record that is JSON of the wrong shape is the reader's error: nothing
// changes on either side.
TEST_F(SyncFaultTest, RecordAnswerThatIsNoRecordChangesNothing) {
  struct Case {
    const char* what;
    Json rule;
    std::string error;  // the whole text, or its start when it ends in "*"
  };
  const Case cases[] = {
      {"100 MiB", {{"status", 200}, {"big", 100 * 1024 * 1024}}, "云端同步记录文件过大，不是有效的同步记录"},
      {"an object of other keys", {{"status", 200}, {"body", "{\"a\":1,\"b\":[2]}"}}, "missing field*"},
      {"a number as text", {{"status", 200}, {"body", "{\"version\":\"1\",\"timestamp\":0,\"size\":0,\"md5\":\"\"}"}},
       "invalid type*"},
      {"an array of three", {{"status", 200}, {"body", "[1,2,3]"}}, "invalid length*"},
      {"a string", {{"status", 200}, {"body", "\"pell\""}}, "invalid type*"},
  };
  add_todo(*device_, "a-0", "first");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path files = scratch();
    write_file(files / "pell.db", "another device's database");
    FaultServer server({{"GET /sync_metadata.json", c.rule}}, scratch(), files);
    const std::string database_before = read_file(device_->database());
    RunResult run = run_captured(*device_, options(server.url()));
    ASSERT_FALSE(run.answer.ok()) << run.out;
    if (c.error.back() == '*') {
      EXPECT_EQ(run.answer.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << run.answer.error();
    } else {
      EXPECT_EQ(run.answer.error(), c.error);
    }
    EXPECT_EQ(read_file(files / "pell.db"), "another device's database");
    EXPECT_FALSE(fs::exists(files / "sync_metadata.json"));
    EXPECT_EQ(read_file(device_->database()), database_before);
    EXPECT_FALSE(fs::exists(device_->metadata()));
    EXPECT_EQ(server.request_lines(), std::vector<std::string>{"GET /sync_metadata.json"});
  }
}

// Only http and https: a "dict://" address to a local listener is a wrong
// address, and no byte leaves for it.
TEST_F(SyncFaultTest, OnlyWebAddressesAreServers) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const std::vector<std::string> urls{"dict://127.0.0.1:" + port + "/d:pell", "gopher://127.0.0.1:" + port + "/",
                                      "ftp://127.0.0.1:" + port + "/", "file:///etc/passwd",
                                      "ws://127.0.0.1:" + port};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    RunResult run = run_captured(*device_, options(url));
    EXPECT_EQ(answer_text(run.answer), "服务器地址格式错误");
    EXPECT_NE(run.err.find("[Sync] webdav url error: "), std::string::npos) << run.err;
  }
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a run connected to the listener";
  ::close(listener);
  EXPECT_FALSE(fs::exists(device_->metadata()));
}

// A server that answers LOCK with success and a token, and then lets every
// client write all the same: b's push starts while a's record is still on
// its way. b sees that the server's pell.db is no longer the file its record
// describes and answers the conflict; a's push goes through. Never both.
TEST_F(SyncFaultTest, LockThatTheServerIgnoresStillLetsOnlyOnePushThrough) {
  fs::path files = scratch();
  auto b = std::make_unique<Device>(root_, "b");
  const Json fake_lock{{"OPTIONS /", {{"status", 200}, {"headers", {{"DAV", "1, 2"}}}}},
                       {"LOCK /", {{"status", 200}, {"headers", {{"Lock-Token", "<opaquelocktoken:ignored>"}}}}},
                       {"UNLOCK /", {{"status", 204}}}};
  {
    FaultServer clean(fake_lock, scratch(), files);
    add_todo(*device_, "a-0", "first");
    ASSERT_EQ(answer_text(device_->sync(options(clean.url()))), "push");
    ASSERT_EQ(answer_text(b->sync(options(clean.url(), "pull"))), "pull");
  }
  Json slow_record = fake_lock;
  slow_record["PUT /sync_metadata.json.uploading"] = {{"delay", 3}};
  FaultServer for_a(slow_record, scratch(), files);
  FaultServer for_b(fake_lock, scratch(), files);
  add_rows(*device_, "a-", 40);
  add_todo(*b, "b-1", "b's edit");
  std::promise<Answer> from_a;
  device_->app->invoke(CommandCall("sync-data", "start_sync", Json{{"options", options(for_a.url())}},
                                   {"main", "main", true}, [&](Answer answer) { from_a.set_value(std::move(answer)); }));
  // b starts once a's pell.db is in place and its record is on its way.
  auto moved = [&] {
    for (const Json& r : for_a.requests()) {
      if (r["method"] == "PUT" && r["path"] == "/sync_metadata.json.uploading") return true;
    }
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!moved() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(moved()) << "a's push never reached its record";
  Answer answer_b = b->sync(options(for_b.url()));
  Answer answer_a = from_a.get_future().get();
  EXPECT_EQ(answer_text(answer_a), "push");
  EXPECT_TRUE(is_conflict(answer_b)) << answer_text(answer_b);
  for (const Json& r : for_b.requests()) EXPECT_NE(r["method"], "PUT") << r.dump();
  EXPECT_EQ(read_file(files / "pell.db"), read_file(device_->database()));
  for (const Json& r : for_a.requests()) {
    if (r["method"] == "PUT" || r["method"] == "MOVE") {
      EXPECT_EQ(r["if"], "<" + for_a.url() + "/> (<opaquelocktoken:ignored>)") << r.dump();
    }
  }
}

// What a killed run left in the data directory goes at the next run.
TEST_F(SyncFaultTest, NextRunRemovesWhatAKilledRunLeft) {
  const std::vector<std::string> left = {".pell-sync-pull-a1b2c3", ".pell-sync-push-XyZ123",
                                         ".pell-sync-sync_metadata.json-000000"};
  for (const auto& name : left) write_file(device_->data_dir / name, "left by a killed run");
  write_file(device_->data_dir / "notes.txt", "the user's own");
  FaultServer server(Json::object(), scratch(), scratch());
  RunResult run = run_captured(*device_, options(server.url()));
  ASSERT_TRUE(run.answer.ok()) << run.answer.error() << run.out;
  for (const auto& name : left) EXPECT_FALSE(fs::exists(device_->data_dir / name)) << name;
  EXPECT_EQ(read_file(device_->data_dir / "notes.txt"), "the user's own");
}

TEST_F(SyncFaultTest, UnreachableServerIsAProtocolError) {
  RunResult run = run_captured(*device_, options("http://127.0.0.1:" + std::to_string(free_port())));
  ASSERT_FALSE(run.answer.ok());
  EXPECT_EQ(run.answer.error(), "服务器地址错误或无法连接");
  EXPECT_TRUE(run.has_line("[Sync] read temp file error: 服务器地址错误或无法连接"));
}

// A server that never answers ends a run's request after 30 s: the client the
// run makes has that time-out (how it ends a request is shown below with a
// short one, and a request without an answer reads as the unreachable server's).
TEST_F(SyncFaultTest, RunsWaitThirtySecondsForEachRequest) {
  SyncOptions typed{{"protocol", "webdav"}, {"url", "http://127.0.0.1:" + std::to_string(free_port())},
                    {"username", kUser}, {"password", kPassword}};
  auto client = sync_client_from_options(typed);
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ((*client)->timeout(), std::chrono::seconds(30));
}

// The time-out covers the body too; a short one keeps the test quick.
TEST(WebDavClientTimeout, StalledBodyIsAnIoErrorAndNeverReachesTheFile) {
  fs::path dir = fresh_temp_dir("stall");
  FaultServer server(
      {{"GET /f", {{"status", 200}, {"stall", 100000}}}, {"GET /e", {{"status", 404}, {"body", "nope"}}}}, dir);
  WebDavClient client({server.url(), "u", "p", std::chrono::milliseconds(1500), nullptr});
  ASSERT_TRUE(client.connect().ok());
  int fd = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  WebDavOutcome stalled = client.get("f", fd);
  ASSERT_TRUE(stalled.has_value());
  EXPECT_EQ(stalled->kind, WebDavError::Kind::Io);
  EXPECT_EQ(stalled->text().rfind("IO error (Operation timed out after", 0), 0u) << stalled->text();
  ::ftruncate(fd, 0);
  WebDavOutcome missing = client.get("e", fd);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->text(), "no such file or directory");
  EXPECT_EQ(fs::file_size(dir / "out"), 0u);  // the error page is not the file
  ::close(fd);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pell

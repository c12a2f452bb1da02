// kill -9 at random moments of pushes and pulls, against rclone and against a
// server that cuts bodies on the way in and out. The devices are programs of
// their own (pell_sync_device) running the real plugins. After every kill the
// killed device's pell.db passes integrity_check and holds its old or its new
// rows, the program starts again, and a second device never installs a file
// that its record does not describe. A write stored while a pull downloads
// over a slow link is still there after the kill.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <random>
#include <set>

#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_test_support.h"
#include "sync/sync_transfer.h"

namespace pell {
namespace {
using namespace sync_testing;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 8;  // kills of each kind against each server
const std::set<std::string> kRefusals = {
    "error: 下载的数据库文件大小与同步记录不符", "error: 下载的数据库文件MD5与同步记录不符",
    "error: 下载的数据库文件已损坏"};

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// Reads up to and with the line "ready".
void wait_for_ready(int fd) {
  std::string seen;
  char c;
  while (seen.size() < 6 || seen.compare(seen.size() - 6, 6, "ready\n") != 0) {
    if (::read(fd, &c, 1) != 1) return;
    seen += c;
  }
}

// The value of the line that starts with `key`, or "".
std::string line_value(const std::string& out, const std::string& key) {
  size_t at = out.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  size_t end = out.find('\n', start);
  return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The answer line of a sync: "answer: push", "error: ...".
std::string answer_of(const std::string& out) {
  for (const char* key : {"answer: ", "error: "}) {
    std::string value = line_value(out, std::string("\n") + key);
    if (!value.empty()) return key + value;
  }
  if (out.rfind("answer: ", 0) == 0 || out.rfind("error: ", 0) == 0) return out.substr(0, out.find('\n'));
  return "(no answer)";
}

bool is_conflict(const std::string& answer) { return answer.rfind("error: {\"kind\":\"SYNC_CONFLICT\"", 0) == 0; }
// A transfer the cutting server spoiled.
bool is_cut(const std::string& answer) {
  return answer.rfind("error: IO error (", 0) == 0 || answer == "error: 服务器地址错误或无法连接";
}

struct Check {
  int code = -1;
  std::string integrity;
  std::string marker;
  std::string written;
};

class DeviceProgram {
 public:
  DeviceProgram(const fs::path& root, const std::string& name)
      : data_(root / name / "data"), log_(root / name / "program.log") {
    fs::create_directories(data_);
  }

  // Runs an action to its end; its exit code and standard output.
  std::pair<int, std::string> run(const std::vector<std::string>& args) {
    int out = -1;
    Child child(argv(args), log_, &out);
    std::string text = read_all(out);
    ::close(out);
    return {child.wait(), text};
  }
  // A whole sync; its answer line and the time from "ready" to its end.
  std::pair<std::string, double> sync_timed(const Json& options) {
    int out = -1;
    Child child(argv({"sync", options.dump()}), log_, &out);
    wait_for_ready(out);
    auto start = Clock::now();
    std::string text = read_all(out);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(out);
    child.wait();
    return {answer_of(text), seconds};
  }
  std::string sync(const Json& options) { return sync_timed(options).first; }
  // Starts a sync and kills the program `delay` after it began.
  void sync_killed(const Json& options, std::chrono::microseconds delay) {
    int out = -1;
    Child child(argv({"sync", options.dump()}), log_, &out);
    wait_for_ready(out);
    std::this_thread::sleep_for(delay);
    child.kill_hard();
    ::close(out);
  }
  // Starts a sync that stores `value` from another connection `write_delay`
  // after it began, kills the program `kill_delay` after it began, and
  // answers what it printed until then.
  std::string sync_writing_killed(const Json& options, const std::string& value,
                                  std::chrono::microseconds write_delay, std::chrono::microseconds kill_delay) {
    int out = -1;
    auto write_ms = std::chrono::duration_cast<std::chrono::milliseconds>(write_delay).count();
    Child child(argv({"sync-writing", options.dump(), value, std::to_string(write_ms)}), log_, &out);
    wait_for_ready(out);
    std::this_thread::sleep_for(kill_delay);
    child.kill_hard();
    std::string printed = read_all(out);
    ::close(out);
    return printed;
  }
  // Starts the program on the data directory as it is and reads it.
  Check check() {
    auto [code, out] = run({"check"});
    return {code, line_value(out, "integrity: "), line_value(out, "marker: "), line_value(out, "written: ")};
  }
  const fs::path& data() const { return data_; }

 private:
  std::vector<std::string> argv(const std::vector<std::string>& args) const {
    std::vector<std::string> out{PELL_SYNC_DEVICE, data_.string()};
    out.insert(out.end(), args.begin(), args.end());
    return out;
  }
  fs::path data_;
  fs::path log_;
};

std::vector<std::string> leftovers(const fs::path& data) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(data)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".pell-sync-", 0) == 0) out.push_back(name);
  }
  return out;
}

enum class ServerKind { Rclone, Cutting };

class SyncKillTest : public ::testing::TestWithParam<ServerKind> {
 protected:
  SyncKillTest() : root_(fresh_temp_dir("kill")), rng_(std::random_device{}()) {
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    folder_ = root_ / "server";
    if (GetParam() == ServerKind::Rclone) {
      rclone_ = std::make_unique<RcloneServer>(folder_);
      url_ = rclone_->url();
    } else {
      fs::create_directories(root_ / "fault");
      // Every third body is cut: downloads end early, uploads stop halfway
      // and leave their part on the server, as a server writing in place does.
      fault_ = std::make_unique<FaultServer>(Json{{"GET /pell.db", {{"cut_file", true}, {"every", 3}}},
                                                  {"PUT /pell.db.uploading", {{"drop_upload", true}, {"every", 3}}}},
                                             root_ / "fault", folder_);
      url_ = fault_->url();
    }
  }
  ~SyncKillTest() override {
    rclone_.reset();
    fault_.reset();
    if (!HasFailure()) fs::remove_all(root_);
  }

  Json options(std::optional<std::string> force = std::nullopt) const {
    Json o{{"protocol", "webdav"}, {"url", url_}, {"username", RcloneServer::kUser},
           {"password", RcloneServer::kPassword}};
    if (force) o["force"] = *force;
    return o;
  }
  // Runs syncs until one is not spoiled by the cutting server.
  std::string sync_through(DeviceProgram& device, const Json& o) {
    std::string answer;
    for (int attempt = 0; attempt < 8; ++attempt) {
      answer = device.sync(o);
      if (!is_cut(answer)) break;
    }
    return answer;
  }
  std::chrono::microseconds random_delay(double window_seconds) {
    std::uniform_real_distribution<double> pick(0, window_seconds * 1.2);
    return std::chrono::microseconds(static_cast<int64_t>(pick(rng_) * 1e6));
  }
  SyncMetadata server_record() const {
    auto record = parse_sync_metadata(read_file(folder_ / "sync_metadata.json"));
    return record ? *record : SyncMetadata{};
  }
  // The server's pair agrees: the record describes the file beside it.
  void expect_server_consistent() const {
    SyncMetadata record = server_record();
    EXPECT_EQ(record.md5, *md5_file_hex(folder_ / "pell.db"));
    EXPECT_EQ(record.size, fs::file_size(folder_ / "pell.db"));
  }

  fs::path root_;
  fs::path folder_;
  std::string url_;
  std::unique_ptr<RcloneServer> rclone_;
  std::unique_ptr<FaultServer> fault_;
  std::mt19937 rng_;
};

TEST_P(SyncKillTest, PushKilledAtRandomMoments) {
  DeviceProgram a(root_, "a"), b(root_, "b");
  ASSERT_EQ(a.run({"seed", "a0"}).first, 0);
  ASSERT_EQ(sync_through(a, options("push")), "answer: push");
  ASSERT_EQ(sync_through(b, options("pull")), "answer: pull");
  std::set<std::string> pushed{"a0"};

  ASSERT_EQ(a.run({"mark", "measure"}).first, 0);
  pushed.insert("measure");
  auto [answer, window] = a.sync_timed(options("push"));
  ASSERT_TRUE(answer == "answer: push" || is_cut(answer)) << answer;

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string marker = "a" + std::to_string(round);
    ASSERT_EQ(a.run({"mark", marker}).first, 0);
    pushed.insert(marker);
    a.sync_killed(options("push"), random_delay(window));

    // The pushing device's own file is never touched by its push.
    Check own = a.check();
    EXPECT_EQ(own.code, 0);
    EXPECT_EQ(own.integrity, "ok");
    EXPECT_EQ(own.marker, marker);

    // The device that never writes syncs as it is: it skips, pulls a file that
    // is what the server's record says, or refuses; never a broken file.
    SyncMetadata record_before = server_record();
    std::string seen = sync_through(b, options());
    if (is_conflict(seen)) seen = sync_through(b, options("pull"));
    EXPECT_TRUE(seen == "answer: skip" || seen == "answer: pull" || kRefusals.count(seen)) << seen;
    Check other = b.check();
    EXPECT_EQ(other.code, 0);
    EXPECT_EQ(other.integrity, "ok");
    EXPECT_TRUE(pushed.count(other.marker)) << other.marker;
    if (seen == "answer: pull") {
      EXPECT_EQ(*md5_file_hex(b.data() / "pell.db"), record_before.md5);
      EXPECT_EQ(read_file(b.data() / "sync_metadata.json"), read_file(folder_ / "sync_metadata.json"));
    }
    EXPECT_EQ(leftovers(b.data()), std::vector<std::string>{});
  }
  // A whole run afterwards puts things right (the last push may have got
  // through before its kill), and clears what the kills left.
  // A kill between the lock's answer and its note leaves a lock the device
  // cannot give back: runs are told the folder is busy until it expires.
  std::string last = sync_through(a, options("push"));
  for (auto until = Clock::now() + std::chrono::seconds(180);
       last.rfind(std::string("error: ") + kFolderBusyStart, 0) == 0 && Clock::now() < until;) {
    last = sync_through(a, options("push"));
  }
  ASSERT_TRUE(last == "answer: push" || last == "answer: skip") << last;
  expect_server_consistent();
  EXPECT_EQ(leftovers(a.data()), std::vector<std::string>{});
  std::string settled = sync_through(b, options("pull"));
  EXPECT_TRUE(settled == "answer: pull" || settled == "answer: skip") << settled;
  EXPECT_EQ(b.check().marker, "a" + std::to_string(kRounds));
}

TEST_P(SyncKillTest, PullKilledAtRandomMoments) {
  DeviceProgram a(root_, "a"), b(root_, "b");
  ASSERT_EQ(a.run({"seed", "p0"}).first, 0);
  ASSERT_EQ(sync_through(a, options("push")), "answer: push");
  ASSERT_EQ(sync_through(b, options("pull")), "answer: pull");
  std::string b_has = "p0";

  ASSERT_EQ(a.run({"mark", "measure"}).first, 0);
  ASSERT_EQ(sync_through(a, options("push")), "answer: push");
  auto [answer, window] = b.sync_timed(options());
  ASSERT_TRUE(answer == "answer: pull" || is_cut(answer)) << answer;
  ASSERT_EQ(sync_through(b, options("pull")).substr(0, 8), "answer: ");
  b_has = "measure";

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string marker = "p" + std::to_string(round);
    ASSERT_EQ(a.run({"mark", marker}).first, 0);
    ASSERT_EQ(sync_through(a, options("push")), "answer: push");
    b.sync_killed(options(), random_delay(window));

    // Old or new, whole, and the program starts on it.
    Check killed = b.check();
    EXPECT_EQ(killed.code, 0);
    EXPECT_EQ(killed.integrity, "ok");
    EXPECT_TRUE(killed.marker == b_has || killed.marker == marker) << killed.marker;

    // The next sync ends the job and clears what the kill left.
    std::string next = sync_through(b, options());
    if (is_conflict(next)) next = sync_through(b, options("pull"));
    EXPECT_TRUE(next == "answer: pull" || next == "answer: skip") << next;
    EXPECT_EQ(b.check().marker, marker);
    EXPECT_EQ(*md5_file_hex(b.data() / "pell.db"), server_record().md5);
    EXPECT_EQ(leftovers(b.data()), std::vector<std::string>{});
    b_has = marker;
  }
}

TEST_P(SyncKillTest, WriteDuringAPullKilledAtRandomMoments) {
  constexpr double kSlowLinkBytesPerSecond = 4e6;  // the seeded 12 MB take about 3 s
  ThrottledLink slow(std::atoi(url_.substr(url_.rfind(':') + 1).c_str()), kSlowLinkBytesPerSecond, root_);
  Json slow_options = options();
  slow_options["url"] = slow.url();
  DeviceProgram a(root_, "a"), b(root_, "b");
  ASSERT_EQ(b.run({"seed", "w0"}).first, 0);
  ASSERT_EQ(sync_through(b, options("push")), "answer: push");
  ASSERT_EQ(sync_through(a, options("pull")), "answer: pull");

  ASSERT_EQ(b.run({"mark", "measure"}).first, 0);
  ASSERT_EQ(sync_through(b, options("push")), "answer: push");
  auto [answer, window] = a.sync_timed(slow_options);
  ASSERT_TRUE(answer == "answer: pull" || is_cut(answer)) << answer;
  ASSERT_EQ(sync_through(a, options("pull")).substr(0, 8), "answer: ");
  std::string a_has = "measure";

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string marker = "w" + std::to_string(round);
    ASSERT_EQ(b.run({"mark", marker}).first, 0);
    ASSERT_EQ(sync_through(b, options("push")), "answer: push");
    std::string value = "typed " + std::to_string(round);
    std::string printed = a.sync_writing_killed(slow_options, value, random_delay(window), random_delay(window));

    // Whole, old or new, and what the program said it stored is stored.
    Check killed = a.check();
    EXPECT_EQ(killed.code, 0);
    EXPECT_EQ(killed.integrity, "ok");
    EXPECT_TRUE(killed.marker == a_has || killed.marker == marker) << killed.marker;
    bool written = printed.find("written\n") != std::string::npos;
    if (written) {
      EXPECT_EQ(killed.written, value) << printed;
    }
    // A write stored before the run reached its download's installation turns
    // the pull into a conflict; stored after it, the write sits on the new data.
    std::string answered = answer_of(printed);
    EXPECT_TRUE(answered == "(no answer)" || answered == "answer: pull" || is_conflict(answered) ||
                is_cut(answered) || kRefusals.count(answered))
        << printed;
    if (is_conflict(answered)) {
      EXPECT_EQ(killed.marker, a_has);
    }

    // The user takes the server's version: the next forced run ends the job.
    std::string next = sync_through(a, options("pull"));
    EXPECT_TRUE(next == "answer: pull" || next == "answer: skip") << next;
    EXPECT_EQ(a.check().marker, marker);
    EXPECT_EQ(leftovers(a.data()), std::vector<std::string>{});
    a_has = marker;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncKillTest, ::testing::Values(ServerKind::Rclone, ServerKind::Cutting),
                         [](const auto& info) { return info.param == ServerKind::Rclone ? "Rclone" : "Cutting"; });

// Two devices edit and sync at the same moment, one over a slow link so that
// the runs overlap: at most one of them pushes. The other meets the conflict,
// or is told that the folder is busy, and keeps its edit; the server's pair is
// the pusher's file with its record. Against servers with locks (the run
// waits for the other's lock) and without (the checks around the writes).
class SyncOverlapTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  SyncOverlapTest() : root_(fresh_temp_dir("overlap")) {
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    folder_ = root_ / "server";
    server_ = std::make_unique<RealDavServer>(GetParam(), folder_);
  }
  ~SyncOverlapTest() override {
    server_.reset();
    if (!HasFailure()) fs::remove_all(root_);
  }
  Json options(const std::string& url, std::optional<std::string> force = std::nullopt) const {
    return server_->options_at(url, std::move(force));
  }

  fs::path root_;
  fs::path folder_;
  std::unique_ptr<RealDavServer> server_;
};

TEST_P(SyncOverlapTest, OverlappingPushesNeverBothSucceed) {
  constexpr int kOverlapRounds = 4;
  ThrottledLink slow(server_->port(), 4e6, root_);
  DeviceProgram a(root_, "a"), b(root_, "b");
  ASSERT_EQ(a.run({"seed", "o0"}).first, 0);
  ASSERT_EQ(a.sync(options(server_->url(), "push")), "answer: push");
  ASSERT_EQ(b.sync(options(server_->url(), "pull")), "answer: pull");
  int pushes = 0;
  for (int round = 1; round <= kOverlapRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string mark_a = "a" + std::to_string(round), mark_b = "b" + std::to_string(round);
    ASSERT_EQ(a.run({"mark", mark_a}).first, 0);
    ASSERT_EQ(b.run({"mark", mark_b}).first, 0);
    auto from_a = std::async(std::launch::async, [&] { return a.sync(options(slow.url())); });
    auto from_b = std::async(std::launch::async, [&] { return b.sync(options(server_->url())); });
    const std::string answer_a = from_a.get(), answer_b = from_b.get();
    EXPECT_FALSE(answer_a == "answer: push" && answer_b == "answer: push") << "both pushed";
    for (const std::string& answer : {answer_a, answer_b}) {
      EXPECT_TRUE(answer == "answer: push" || is_conflict(answer) ||
                  answer.rfind(std::string("error: ") + kFolderBusyStart, 0) == 0)
          << answer;
    }
    // Each device still holds its own edit.
    EXPECT_EQ(a.check().marker, mark_a);
    EXPECT_EQ(b.check().marker, mark_b);
    DeviceProgram* pusher = answer_a == "answer: push" ? &a : answer_b == "answer: push" ? &b : nullptr;
    if (pusher) {
      ++pushes;
      auto record = parse_sync_metadata(read_file(folder_ / "sync_metadata.json"));
      ASSERT_TRUE(record.ok()) << record.error();
      EXPECT_EQ(record->md5, *md5_file_hex(folder_ / "pell.db"));
      EXPECT_EQ(*md5_file_hex(folder_ / "pell.db"), *md5_file_hex(pusher->data() / "pell.db"));
      EXPECT_EQ(read_file(pusher->data() / "sync_metadata.json"), read_file(folder_ / "sync_metadata.json"));
    }
    // The user settles it: the other device takes the server's version (its
    // edit is discarded by that choice), so the next round starts in step.
    for (DeviceProgram* device : {&a, &b}) {
      if (device == pusher) continue;
      std::string settled = device->sync(options(server_->url(), pusher ? "pull" : "push"));
      EXPECT_TRUE(settled == "answer: pull" || settled == "answer: push") << settled;
      if (!pusher) pusher = device;
    }
    EXPECT_EQ(a.sync(options(server_->url())), "answer: skip");
    EXPECT_EQ(b.sync(options(server_->url())), "answer: skip");
  }
  std::printf("overlapping rounds: %d, with one push: %d\n", kOverlapRounds, pushes);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncOverlapTest,
                         ::testing::Values(DavServerKind::Rclone, DavServerKind::Apache,
                                           DavServerKind::ApacheWithoutLocks, DavServerKind::ApacheWithoutETags),
                         dav_server_kind_name);

}  // namespace
}  // namespace pell

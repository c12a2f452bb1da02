// Three devices on one server, as users with several computers meet it: a
// seeded random schedule of edits, syncs by hand (a conflict is settled by a
// choice of the user's) and by the schedule (silent), syncs of two or three
// devices at the same moment, an edit during a run, restarts, kill -9 at
// random moments, and links that are slow or drop. The devices are programs of
// their own (pell_sync_device serve) running the real plugins.
//
// After every step each database passes integrity_check and every edit a
// device committed is still somewhere (on a device or on the server) unless a
// conflict's choice discarded it; at the end the devices converge on the
// server's data, which holds every committed edit but those discarded.
//
// The seed is printed; PELL_SYNC_MULTI_SEED=<seed> replays its schedule (the
// steps, devices, links, moments and the dropping link's cuts); what the
// timing of the processes decides may differ from run to run.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "host/sql/query.h"
#include "host/sql/sqlite.h"
#include "sync/sync_test_support.h"

namespace pell {
namespace {
using namespace sync_testing;
using Clock = std::chrono::steady_clock;
using EditSet = std::set<std::string>;

constexpr int kSteps = 120;
// The schedule stops early once this is spent (a loaded machine); what ran is checked.
constexpr auto kScheduleBudget = std::chrono::seconds(60);
// Settling may wait for a lock that a killed run left on the server to expire
// (its time-out is two minutes).
constexpr auto kSettleBudget = std::chrono::seconds(150);
constexpr auto kCommandLimit = std::chrono::seconds(150);  // a sync makes several 30-second requests at most
constexpr int kFillerRows = 300;                            // about 600 KB: transfers long enough to be cut
constexpr double kSlowBytesPerSecond = 1.5e6;
constexpr double kCutChance = 0.4;

bool is_conflict(const Json& reply) {
  return reply.contains("error") && reply["error"].get<std::string>().rfind("{\"kind\":\"SYNC_CONFLICT\"", 0) == 0;
}
std::string answer_of(const Json& reply) {
  if (reply.contains("answer")) return reply["answer"].get<std::string>();
  if (is_conflict(reply)) return "conflict";
  return "error: " + reply.value("error", reply.dump());
}

// One device: a pell_sync_device that takes commands until it is quit or killed.
class LiveDevice {
 public:
  LiveDevice(const fs::path& root, std::string name)
      : name_(std::move(name)), data_(root / name_ / "data"), log_(root / name_ / "program.log") {
    fs::create_directories(data_);
    start();
  }
  ~LiveDevice() { quit(); }

  void start() {
    buffer_.clear();
    replies_.clear();
    child_ = std::make_unique<Child>(std::vector<std::string>{PELL_SYNC_DEVICE, data_.string(), "serve"}, log_,
                                     &out_, &in_);
  }
  // As a quit: the end of its input, then its own end.
  void quit() {
    if (!child_) return;
    close_pipes();
    auto code = child_->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kCommandLimit));
    EXPECT_EQ(code, std::optional<int>(0)) << name_ << " did not quit; see " << log_;
    if (!code) child_->kill_hard();
    child_.reset();
  }
  void kill_hard() {
    if (!child_) return;
    child_->kill_hard();
    child_.reset();
    close_pipes();
  }

  // Sends a command; its tag.
  std::string send(const std::string& verb, const std::string& arg = "") {
    std::string tag = std::to_string(++tags_);
    std::string line = tag + " " + verb + (arg.empty() ? "" : " " + arg) + "\n";
    EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size())) << name_;
    return tag;
  }
  // The reply to the command `tag`; {"error": ...} when the device ended or
  // did not answer in time.
  Json await(const std::string& tag) {
    auto deadline = Clock::now() + kCommandLimit;
    for (;;) {
      if (auto found = replies_.find(tag); found != replies_.end()) {
        Json reply = std::move(found->second);
        replies_.erase(found);
        return reply;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{out_, POLLIN, 0};
      if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) {
        return {{"error", "(no answer from " + name_ + ")"}};
      }
      char piece[65536];
      ssize_t n = ::read(out_, piece, sizeof piece);
      if (n <= 0) return {{"error", "(" + name_ + " ended)"}};
      buffer_.append(piece, static_cast<size_t>(n));
      for (size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        Json reply = Json::parse(line, nullptr, false);
        if (!reply.is_object() || !reply.contains("tag")) {  // a console line: kept for a look after a failure
          std::ofstream(log_, std::ios::app) << line;
          continue;
        }
        std::string tag_of_reply = reply["tag"].get<std::string>();
        replies_[tag_of_reply] = std::move(reply);
      }
    }
  }
  Json run(const std::string& verb, const std::string& arg = "") { return await(send(verb, arg)); }

  const std::string& name() const { return name_; }

 private:
  void close_pipes() {
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
    in_ = out_ = -1;
  }
  std::string name_;
  fs::path data_;
  fs::path log_;
  std::unique_ptr<Child> child_;
  int in_ = -1;
  int out_ = -1;
  int tags_ = 0;
  std::string buffer_;
  std::map<std::string, Json> replies_;
};

// The edits in a database file that nobody has open (the server's copy);
// `integrity` gets integrity_check's verdict.
EditSet edits_in_file(const fs::path& file, std::string* integrity) {
  *integrity = "ok";
  if (!fs::exists(file)) return {};
  auto db = SqliteDb::open_immutable(file);
  if (!db) {
    *integrity = db.error();
    return {};
  }
  auto verdict = select_query(**db, "PRAGMA integrity_check", {});
  if (!verdict || verdict->size() != 1 || (*verdict)[0].value("integrity_check", "") != "ok") {
    *integrity = verdict ? verdict->dump() : verdict.error();
    return {};
  }
  auto rows = select_query(**db, "SELECT id FROM todos WHERE id LIKE 'e-%'", {});
  if (!rows) {
    *integrity = rows.error();
    return {};
  }
  EditSet out;
  for (const Json& row : *rows) out.insert(row.value("id", ""));
  return out;
}

EditSet edits_of(const Json& check) {
  EditSet out;
  for (const Json& id : check.value("edits", Json::array())) out.insert(id.get<std::string>());
  return out;
}

EditSet minus(const EditSet& a, const EditSet& b) {
  EditSet out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

uint32_t chosen_seed() {
  if (const char* given = std::getenv("PELL_SYNC_MULTI_SEED"); given && *given) {
    return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return std::random_device{}();
}

class SyncMultiDeviceTest : public ::testing::TestWithParam<DavServerKind> {
 protected:
  enum class Link { Direct, Slow, Dropping };

  SyncMultiDeviceTest() : root_(fresh_temp_dir("multi")), seed_(chosen_seed()), rng_(seed_) {
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    folder_ = root_ / "server";
    server_ = std::make_unique<RealDavServer>(GetParam(), folder_);
    int port = server_->port();
    slow_ = std::make_unique<ThrottledLink>(port, kSlowBytesPerSecond, root_);
    // Drops within about the database's size, so requests of every kind and
    // both bodies are cut somewhere.
    dropping_ = std::make_unique<ThrottledLink>(port, 0, root_, kCutChance, int64_t{kFillerRows} * 2200, seed_);
    std::printf("[ multi-device ] seed %u (replay: PELL_SYNC_MULTI_SEED=%u)\n", seed_, seed_);
    std::fflush(stdout);
  }
  ~SyncMultiDeviceTest() override {
    devices_.clear();
    dropping_.reset();
    slow_.reset();
    server_.reset();
    if (!HasFailure()) fs::remove_all(root_);
  }

  std::string url(Link link) const {
    switch (link) {
      case Link::Slow: return slow_->url();
      case Link::Dropping: return dropping_->url();
      case Link::Direct: break;
    }
    return server_->url();
  }
  std::string options(Link link, const std::string& force = "") const {
    return server_->options_at(url(link), force.empty() ? std::nullopt : std::optional<std::string>(force)).dump();
  }

  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  Link pick_link() {
    int n = pick(4);
    return n < 2 ? Link::Direct : n == 2 ? Link::Slow : Link::Dropping;
  }
  // A moment within a slow run, for a kill or an edit.
  std::chrono::microseconds random_moment() {
    std::uniform_real_distribution<double> pick_seconds(0, window_seconds_ * 1.2);
    return std::chrono::microseconds(static_cast<int64_t>(pick_seconds(rng_) * 1e6));
  }
  LiveDevice& device(int n) { return *devices_[static_cast<size_t>(n)]; }

  std::string where() const { return "seed " + std::to_string(seed_) + ", step " + std::to_string(step_); }

  // Adds an edit on device `n`; it counts once the device says it is stored.
  std::string send_edit(int n) {
    std::string id = "e-" + device(n).name() + "-" + std::to_string(++edits_made_);
    pending_edit_ = id;
    return device(n).send("edit", id);
  }
  void take_edit(const Json& reply) {
    if (reply.value("edited", false)) committed_[pending_edit_] = step_;
  }
  void edit(int n) { take_edit(device(n).await(send_edit(n))); }

  EditSet server_edits() {
    std::string integrity;
    EditSet edits = edits_in_file(folder_ / "pell.db", &integrity);
    EXPECT_EQ(integrity, "ok") << "the server's pell.db, " << where();
    return edits;
  }
  EditSet device_edits(int n) {
    Json check = device(n).run("check");
    EXPECT_EQ(check.value("integrity", check.dump()), "ok") << device(n).name() << ", " << where();
    return edits_of(check);
  }

  // The user's answer to a conflict dialog: 取消, 采用本地版本 or 采用云端版本.
  // What the chosen run takes away is counted as discarded by the choice.
  void settle_by_hand(int n, Link link, const std::string& choice) {
    ++conflicts_settled_;
    if (choice == "pull") {
      EditSet before = device_edits(n);
      Json reply = device(n).run("sync", options(link, "pull"));
      note_answer(answer_of(reply));
      for (const auto& id : minus(before, device_edits(n))) discarded_.insert(id);
    } else {
      EditSet before = server_edits();
      Json reply = device(n).run("sync", options(link, "push"));
      note_answer(answer_of(reply));
      for (const auto& id : minus(before, server_edits())) discarded_.insert(id);
    }
  }
  void sync_by_hand(int n) {
    Link link = pick_link();
    Json reply = device(n).run("sync", options(link));
    note_answer(answer_of(reply));
    if (!is_conflict(reply)) return;
    int choice = pick(5);
    if (choice == 0) return;  // 取消
    settle_by_hand(n, pick_link(), choice % 2 ? "push" : "pull");
  }
  void sync_silently(int n) { note_answer(answer_of(device(n).run("sync", options(pick_link())))); }
  void note_answer(const std::string& answer) { ++answers_[answer.substr(0, 60)]; }

  void restart(int n, bool hard) {
    if (hard) {
      device(n).kill_hard();
      ++kills_;
    } else {
      device(n).quit();
    }
    device(n).start();
  }

  void run_step() {
    int n = pick(3);
    switch (pick(12)) {
      case 0:
      case 1:
      case 2:  // edits, mostly followed by the silent run 5 s after the last change
        edit(n);
        if (chance(0.5)) edit(n);
        if (chance(0.8)) sync_silently(n);
        break;
      case 3:
      case 4:
        sync_by_hand(n);
        break;
      case 5:  // the interval timer
        sync_silently(n);
        break;
      case 6: {  // the runs after edits on two or three devices meet on the server
        int count = 2 + pick(2);
        std::vector<int> who;
        for (int k = 0; k < count; ++k) who.push_back((n + k) % 3);
        for (int d : who) edit(d);
        std::vector<std::string> tags;
        for (int d : who) tags.push_back(device(d).send("sync", options(pick_link())));
        int pushed = 0;
        for (size_t k = 0; k < who.size(); ++k) {
          std::string answer = answer_of(device(who[k]).await(tags[k]));
          note_answer(answer);
          pushed += answer == "push";
        }
        if (pushed > 1) note_answer("(runs at the same moment that all answered push)");
        break;
      }
      case 7: {  // the page stores an edit while a run goes on
        std::string sync = device(n).send("sync", options(pick_link()));
        std::this_thread::sleep_for(random_moment());
        std::string edited = send_edit(n);
        take_edit(device(n).await(edited));
        note_answer(answer_of(device(n).await(sync)));
        break;
      }
      case 8:
      case 9: {  // kill -9 somewhere in a run, then the program starts again
        if (chance(0.5)) edit(n);
        device(n).send("sync", options(pick_link()));
        std::this_thread::sleep_for(random_moment());
        restart(n, true);
        break;
      }
      case 10:
        restart(n, false);
        break;
      case 11:  // killed right after an edit was stored
        edit(n);
        restart(n, true);
        break;
    }
  }

  // After every step: every database is whole, and no committed edit is gone
  // from everywhere unless a choice discarded it.
  void check_invariant() {
    EditSet anywhere = server_edits();
    for (int n = 0; n < 3; ++n) {
      for (const auto& id : device_edits(n)) anywhere.insert(id);
    }
    for (const auto& [id, made_at] : committed_) {
      if (discarded_.count(id) || anywhere.count(id)) continue;
      if (lost_.insert(id).second) {
        ADD_FAILURE() << "edit " << id << " (committed at step " << made_at << ") is on no device and not on the "
                      << "server, and no choice discarded it; " << where();
      }
    }
  }

  // Without faults, every device syncs until all skip; a conflict is settled
  // by a choice, as the user would.
  void converge() {
    auto deadline = Clock::now() + kSettleBudget;
    for (int round = 0; round < 40 && Clock::now() < deadline; ++round) {
      bool all_skipped = true;
      for (int n = 0; n < 3; ++n) {
        Json reply = device(n).run("sync", options(Link::Direct));
        std::string answer = answer_of(reply);
        note_answer(answer);
        if (answer == "skip") continue;
        all_skipped = false;
        if (is_conflict(reply)) settle_by_hand(n, Link::Direct, chance(0.5) ? "push" : "pull");
      }
      if (all_skipped) return;
    }
    ADD_FAILURE() << "the devices did not settle on one version; " << where();
  }

  fs::path root_;
  fs::path folder_;
  uint32_t seed_;
  std::mt19937 rng_;
  std::unique_ptr<RealDavServer> server_;
  std::unique_ptr<ThrottledLink> slow_;
  std::unique_ptr<ThrottledLink> dropping_;
  std::vector<std::unique_ptr<LiveDevice>> devices_;
  double window_seconds_ = 0.5;
  int step_ = 0;
  int edits_made_ = 0;
  std::string pending_edit_;
  std::map<std::string, int> committed_;  // edit -> the step it was stored in
  EditSet discarded_;
  EditSet lost_;
  int kills_ = 0;
  int conflicts_settled_ = 0;
  std::map<std::string, int> answers_;
};

TEST_P(SyncMultiDeviceTest, EveryCommittedEditSurvivesOrWasDiscardedByAChoice) {
  for (const char* name : {"a", "b", "c"}) devices_.push_back(std::make_unique<LiveDevice>(root_, name));
  ASSERT_EQ(device(0).run("fill", std::to_string(kFillerRows)).value("edited", false), true);
  edit(0);
  auto started = Clock::now();
  Json first = device(0).run("sync", options(Link::Slow));
  ASSERT_EQ(answer_of(first), "push") << where();
  window_seconds_ = std::chrono::duration<double>(Clock::now() - started).count();
  for (int n : {1, 2}) {
    ASSERT_EQ(answer_of(device(n).run("sync", options(Link::Direct, "pull"))), "pull") << where();
  }

  auto schedule_began = Clock::now();
  for (step_ = 1; step_ <= kSteps && Clock::now() - schedule_began < kScheduleBudget; ++step_) {
    SCOPED_TRACE(where());
    run_step();
    check_invariant();
  }
  int steps_run = step_ - 1;
  converge();

  EditSet final_edits = server_edits();
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(device_edits(n), final_edits) << device(n).name() << " ended on other data; " << where();
  }
  int discarded_for_good = 0;
  for (const auto& [id, made_at] : committed_) {
    if (final_edits.count(id)) continue;
    if (discarded_.count(id)) {
      ++discarded_for_good;
      continue;
    }
    if (!lost_.count(id)) {
      ADD_FAILURE() << "edit " << id << " (committed at step " << made_at
                    << ") is not in the data the devices settled on, and no choice discarded it; " << where();
    }
  }
  std::printf("[ multi-device ] seed %u: %d steps, %zu edits committed, %d discarded by a conflict's choice, "
              "%d conflicts settled by hand, %d kills\n",
              seed_, steps_run, committed_.size(), discarded_for_good, conflicts_settled_, kills_);
  for (const auto& [answer, count] : answers_) std::printf("[ multi-device ]   %4d x %s\n", count, answer.c_str());
  std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(Servers, SyncMultiDeviceTest, ::testing::Values(DavServerKind::Rclone, DavServerKind::Apache),
                         dav_server_kind_name);

}  // namespace
}  // namespace pell

// The decision table of a run and the conflict text.
#include <gtest/gtest.h>

#include "host/core/json.h"
#include "sync/sync_run.h"

namespace pell {
namespace {

constexpr uint64_t kT = 1'700'000'000;  // the local file's last write
const SyncMetadata empty{};
const SyncMetadata r_a{5, kT, 10, "A"};

struct Case {
  const char* what;
  SyncMetadata remote, record;
  const char* local_md5;
  const char* force;  // nullptr: the options have no `force`
  SyncDecision expected;
  bool holds_todos = true;
};

template <size_t N>
void expect_decisions(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    std::optional<std::string> force;
    if (c.force) force = c.force;
    EXPECT_EQ(decide_sync(c.remote, c.record, c.local_md5, kT, force, c.holds_todos), c.expected) << c.what;
  }
}

TEST(SyncDecision, FollowsTheTable) {
  const Case cases[] = {
      {"equal digests skip even when forced", r_a, empty, "A", "push", SyncDecision::Skip},
      {"equal digests skip with pull", r_a, empty, "A", "pull", SyncDecision::Skip},
      {"empty server pushes", empty, empty, "L", nullptr, SyncDecision::Push},
      {"empty server and force pull pulls", empty, empty, "L", "pull", SyncDecision::Pull},
      {"empty server, synced before: implicit push", empty, {2, 0, 1, "M"}, "L", nullptr, SyncDecision::Push},
      {"empty server and force Push: no implicit push", empty, {2, 0, 1, "M"}, "L", "Push", SyncDecision::PushConflict},
      {"empty server and force empty: no implicit push", empty, {2, 0, 1, "M"}, "L", "", SyncDecision::PushConflict},
      {"local changed, server unchanged: push", r_a, {5, kT, 10, "A"}, "L", nullptr, SyncDecision::Push},
      {"both changed: push conflict", r_a, {4, kT, 10, "B"}, "L", nullptr, SyncDecision::PushConflict},
      {"never synced, server has data: push conflict", r_a, empty, "L", nullptr, SyncDecision::PushConflict},
      {"both changed, force push", r_a, {4, kT, 10, "B"}, "L", "push", SyncDecision::Push},
      {"both changed, force pull", r_a, {4, kT, 10, "B"}, "L", "pull", SyncDecision::Pull},
      {"local changed, force pull beats unchanged server", r_a, {5, kT, 10, "A"}, "L", "pull", SyncDecision::Pull},
      {"unchanged, server newer within 60 s: pull",
       {6, kT - 59, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::Pull},
      {"unchanged, server pushed 60 s before: pull conflict",
       {6, kT - 60, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::PullConflict},
      {"unchanged, server pushed later: pull",
       {6, kT + 100, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::Pull},
      {"unchanged, server version not higher: pull conflict",
       {5, kT + 100, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::PullConflict},
      {"unchanged, server version lower, force pull", {3, kT, 1, "R"}, {5, 0, 1, "L"}, "L", "pull", SyncDecision::Pull},
      {"unchanged, force push", {6, kT + 100, 1, "R"}, {5, 0, 1, "L"}, "L", "push", SyncDecision::Push},
      {"unchanged, server record empty: implicit push",
       {0, 0, 0, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::Push},
      {"timestamp at the top does not wrap",
       {6, UINT64_MAX, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::Pull},
  };
  expect_decisions(cases);
}

// A new computer joining the server: it never synced and holds no to-do, so
// the server's version comes down instead of a conflict; once it synced, or
// when the user chose, the table holds as above.
TEST(SyncDecision, DeviceWithoutRecordOrToDosTakesTheServersVersion) {
  const Case cases[] = {
      {"never synced, server has data: pull", r_a, empty, "L", nullptr, SyncDecision::Pull, false},
      {"never synced, force neither push nor pull: pull", r_a, empty, "L", "Push", SyncDecision::Pull, false},
      {"never synced, the user chose push", r_a, empty, "L", "push", SyncDecision::Push, false},
      {"never synced, the user chose pull", r_a, empty, "L", "pull", SyncDecision::Pull, false},
      {"never synced, same file as the server: skip", {5, kT, 10, "L"}, empty, "L", nullptr, SyncDecision::Skip, false},
      {"never synced, empty server: the first device pushes", empty, empty, "L", nullptr, SyncDecision::Push, false},
      {"synced before, both changed: still a conflict",
       r_a,
       {4, kT, 10, "B"},
       "L",
       nullptr,
       SyncDecision::PushConflict,
       false},
      {"synced before, unchanged, server not newer: still a conflict",
       {5, kT + 100, 1, "R"},
       {5, 0, 1, "L"},
       "L",
       nullptr,
       SyncDecision::PullConflict,
       false},
  };
  expect_decisions(cases);
}

TEST(SyncDecision, ConflictTextIsCompactJsonInOrder) {
  std::string text = sync_conflict_text({7, 1, 2, "r"}, {3, 4, 5, "m"}, {0, 6, 7, "l"});
  EXPECT_EQ(text,
            "{\"kind\":\"SYNC_CONFLICT\",\"message\":\"版本冲突\",\"data\":{"
            "\"remote_sync_metadata\":{\"version\":7,\"timestamp\":1,\"size\":2,\"md5\":\"r\"},"
            "\"local_sync_metadata\":{\"version\":3,\"timestamp\":4,\"size\":5,\"md5\":\"m\"},"
            "\"local_metadata\":{\"version\":0,\"timestamp\":6,\"size\":7,\"md5\":\"l\"}}}");
}

}  // namespace
}  // namespace pell

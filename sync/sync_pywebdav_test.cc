// Whole runs against python3-webdav's davserver3, addressed at its root (with
// and without a trailing "/") and in a sub-folder: every push leaves the
// served folder holding pell.db and sync_metadata.json as the record says,
// nothing lands outside it, and a second device meets a conflict, then pulls.
#include <gtest/gtest.h>

#include <algorithm>

#include "sync/md5.h"
#include "sync/sync_metadata.h"
#include "sync/sync_test_support.h"

namespace pell {
namespace {
using namespace sync_testing;

// Where a server that misreads "//" would write: its own host's root folder.
const char* const kOutsideNames[] = {"/pell.db", "/sync_metadata.json", "/pell.db.uploading",
                                     "/sync_metadata.json.uploading"};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The folder holds the device's database and record, and the record describes the file.
void expect_served(const fs::path& folder, Device& device, uint32_t version) {
  ASSERT_EQ(names_in(folder), (std::vector<std::string>{"pell.db", "sync_metadata.json"}));
  EXPECT_EQ(read_file(folder / "pell.db"), read_file(device.database()));
  auto record = parse_sync_metadata(read_file(folder / "sync_metadata.json"));
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_EQ(record->version, version);
  EXPECT_EQ(record->size, fs::file_size(folder / "pell.db"));
  EXPECT_EQ(record->md5, *md5_file_hex(folder / "pell.db"));
  EXPECT_EQ(read_file(device.metadata()), read_file(folder / "sync_metadata.json"));
}

TEST(SyncPyWebDavTest, PushesLandInTheServedFolderAndASecondDevicePullsThem) {
  for (const char* name : kOutsideNames) ASSERT_FALSE(fs::exists(name)) << name << " is there before the test";
  harness::TempHome home("pywebdav");
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"/", ""}, {"/sub", "sub"}, {"/sub/", "sub"}};
  int round = 0;
  for (const auto& [typed, sub] : cases) {
    SCOPED_TRACE("address ending in \"" + typed + "\"");
    fs::path root = home.root() / ("case-" + std::to_string(round));
    fs::path served = root / "served";
    fs::create_directories(served / sub);
    PyWebDavServer server(served);
    Json options{{"protocol", "webdav"},
                 {"url", server.url() + typed},
                 {"username", PyWebDavServer::kUser},
                 {"password", PyWebDavServer::kPassword}};
    auto with_force = [&](const char* force) {
      Json forced = options;
      forced["force"] = force;
      return forced;
    };
    Device a(root, "a");
    Device b(root, "b");
    for (uint32_t version : {1u, 2u}) {
      ASSERT_TRUE(a.execute("INSERT INTO todos (id, content, date) VALUES ($1, 'from a', 20240101)",
                            Json{"24010100000000" + std::to_string(version)})
                      .ok());
      a.checkpoint();
      RunResult push = run_captured(a, options);
      ASSERT_EQ(answer_text(push.answer), "push") << push.out;
      expect_served(served / sub, a, version);
      if (!sub.empty()) {
        EXPECT_EQ(names_in(served), std::vector<std::string>{sub});
      }
    }

    // A device with data of its own has never synced: it must not push over a's.
    ASSERT_TRUE(b.execute("INSERT INTO todos (id, content, date) VALUES ('240202000000001', 'from b', 20240202)").ok());
    b.checkpoint();
    std::string conflict = answer_text(b.sync(options));
    EXPECT_EQ(conflict.rfind("{\"kind\":\"SYNC_CONFLICT\"", 0), 0u) << conflict;
    EXPECT_EQ(answer_text(b.sync(with_force("pull"))), "pull");
    EXPECT_EQ(todo_ids(b), todo_ids(a));
    EXPECT_EQ(answer_text(b.sync(options)), "skip");
    EXPECT_EQ(answer_text(a.sync(options)), "skip");
    ++round;
  }
  for (const char* name : kOutsideNames) EXPECT_FALSE(fs::exists(name)) << name;
}

}  // namespace
}  // namespace pell

// The run's own files in the data directory read from real files whatever
// sits at their names: a FIFO, a link (to /dev/zero or to a good file), a
// huge file each count as absent at once, set aside as damaged, and a good
// file is read as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "host/datadir/data_dir.h"
#include "host/store/store.h"
#include "host/testing/test_host.h"
#include "sync/sync_server_state.h"
#include "sync/sync_transfer.h"

namespace pell {
namespace {
namespace fs = std::filesystem;

// The same record serves as the baseline file in the data directory and as the target of the link
// case, so one valid text checks both that a real file is read as it is and that a link to it is
// still refused.
constexpr char kRecord[] = R"({"version":3,"timestamp":1700000000,"size":4096,"md5":"0123456789abcdef0123456789abcdef"})";
constexpr char kServerState[] = R"({"record_md5":"ab","etag":"\"e1\""})";

// `plant` puts something at `at`. Only the link-to-a-good-file case uses `good`, as the link's
// target.
struct Planted {
  const char* name;
  std::function<void(const fs::path& at, const fs::path& good)> plant;
};

const Planted kPlanted[] = {
    {"a FIFO", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
    {"a link to /dev/zero", [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/zero", at); }},
    {"a link to a good file", [](const fs::path& at, const fs::path& good) { fs::create_symlink(good, at); }},
    {"a file of 1.5 GB", [](const fs::path& at, const fs::path&) {
       // Extending the empty file with ftruncate gives it 1,500,000,000 bytes of zeros without
       // writing any data.
       int fd = ::open(at.c_str(), O_WRONLY | O_CREAT, 0600);
       ASSERT_EQ(::ftruncate(fd, 1'500'000'000), 0);
       ::close(fd);
     }},
};

// A damaged file is renamed to "<name>.damaged-" plus some suffix. Only the prefix is matched, so
// any suffix counts.
bool set_aside_in(const fs::path& dir, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0) return true;
  }
  return false;
}

TEST(SyncLocalFiles, OnlyARegularFileOfASensibleSizeIsRead) {
  harness::TempHome home("sync-local-files");
  const fs::path data = home.root() / "data";
  fs::create_directories(data);
  fs::create_directories(home.config_dir());
  harness::write_file(home.config_dir() / kSettingsStoreFile, Json{{kDataDirKey, data.string()}}.dump());
  harness::TestHost host;
  host.add(make_store_plugin());
  const fs::path good_record = home.root() / "record.json";
  const fs::path good_state = home.root() / "state.json";
  harness::write_file(good_record, kRecord);
  harness::write_file(good_state, kServerState);

  // Baseline: with regular files of a sensible size at both names, both readers return the stored
  // values.
  harness::write_file(data / kSyncMetadataFile, kRecord);
  harness::write_file(data / kSyncServerStateFile, kServerState);
  EXPECT_EQ(read_local_sync_metadata(*host.app).md5, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(read_sync_server_state(data).etag, "\"e1\"");

  for (const auto& c : kPlanted) {
    SCOPED_TRACE(c.name);
    // Emptying the directory before each case keeps one case's set-aside files from satisfying
    // set_aside_in in the next. std::filesystem::remove deletes a link itself, not its target.
    for (const auto& entry : fs::directory_iterator(data)) fs::remove(entry.path());
    c.plant(data / kSyncMetadataFile, good_record);
    c.plant(data / kSyncServerStateFile, good_state);
    EXPECT_EQ(read_local_sync_metadata(*host.app), SyncMetadata{});
    EXPECT_EQ(read_sync_server_state(data).etag, "");
    for (const char* name : {kSyncMetadataFile, kSyncServerStateFile}) {
      // symlink_status looks at the name itself, so a link still at the name counts as present
      // even when its target is gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(data / name))) << name;
      EXPECT_TRUE(set_aside_in(data, name)) << name;
    }
  }
  // Setting aside the link to the good file must neither move nor change the file it pointed at.
  EXPECT_EQ(harness::read_file(good_record), kRecord);
}

}  // namespace
}  // namespace pell

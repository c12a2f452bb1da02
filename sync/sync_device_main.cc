// pell_sync_device: one device of the sync kill test as a program of its own,
// so that the test can kill it at any moment of a run. It runs the real
// `sql` and `sync-data` plugins on the data directory it is given.
//
// Usage: pell_sync_device DATA_DIR ACTION [ARG]
//   seed MARKER     fill pell.db with about 12 MB of rows and the marker row
//   mark MARKER     set the marker row, flushed into pell.db as the page does
//   sync OPTIONS    print "ready", run start_sync with the options (JSON), then
//                   print "answer: <answer>" or "error: <text>"
//   check           print "integrity: <integrity_check>" and "marker: <marker>"
// Exit code 0 when the action ran, 2 when the app did not start (its error on
// standard error), 1 for anything else.
#include <cstdio>
#include <string>

#include "sync/sync_device.h"

using namespace pell;

namespace {

constexpr const char* kMarkerId = "000000000000000";

bool print_failure(const Answer& answer, const char* what) {
  if (answer.ok()) return false;
  std::fprintf(stderr, "%s failed: %s\n", what, answer.error().c_str());
  return true;
}

int act(sync_testing::SyncDevice& device, const std::string& action, const std::string& arg) {
  if (action == "seed" || action == "mark") {
    if (action == "seed") {
      Answer rows = device.execute(
          "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 6000) "
          "INSERT INTO todos (id, content, date) SELECT 'row' || x, hex(randomblob(1000)), 20260101 FROM n");
      if (print_failure(rows, "seed")) return 1;
    }
    Answer marked = device.execute(
        "INSERT INTO todos (id, content, date) VALUES ($1, $2, 20260101) "
        "ON CONFLICT (id) DO UPDATE SET content = excluded.content",
        Json{kMarkerId, arg});
    if (print_failure(marked, "mark")) return 1;
    return print_failure(device.execute("PRAGMA wal_checkpoint(FULL)"), "checkpoint") ? 1 : 0;
  }
  if (action == "sync") {
    std::printf("ready\n");
    std::fflush(stdout);
    Answer answer = device.sync(Json::parse(arg));
    if (answer.ok()) {
      std::printf("answer: %s\n", answer.value().get<std::string>().c_str());
    } else {
      std::printf("error: %s\n", answer.error().c_str());
    }
    return 0;
  }
  if (action == "check") {
    Answer integrity = device.select("PRAGMA integrity_check");
    if (print_failure(integrity, "integrity_check")) return 1;
    Answer marker = device.select("SELECT content FROM todos WHERE id = $1", Json{kMarkerId});
    if (print_failure(marker, "marker")) return 1;
    std::printf("integrity: %s\n", integrity.value()[0].value("integrity_check", "").c_str());
    std::printf("marker: %s\n", marker.value().empty() ? "" : marker.value()[0].value("content", "").c_str());
    return 0;
  }
  std::fprintf(stderr, "unknown action %s\n", action.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pell_sync_device DATA_DIR seed|mark|sync|check [ARG]\n");
    return 1;
  }
  std::filesystem::path data_dir = argv[1];
  std::string identifier = "pell-sync-device-" + data_dir.parent_path().filename().string();
  sync_testing::SyncDevice device(data_dir, identifier);
  if (!device.built) {
    std::fprintf(stderr, "Application error: %s\n", device.built.error().c_str());
    return 2;
  }
  return act(device, argv[2], argc > 3 ? argv[3] : "");
}

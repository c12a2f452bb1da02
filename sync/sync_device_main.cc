// pell_sync_device: one device of the sync kill test as a program of its own,
// so that the test can kill it at any moment of a run. It runs the real
// `sql` and `sync-data` plugins on the data directory it is given.
//
// Usage: pell_sync_device DATA_DIR ACTION [ARG]
//   seed MARKER     fill pell.db with about 12 MB of rows and the marker row
//   mark MARKER     set the marker row, flushed into pell.db as the page does
//   sync OPTIONS    print "ready", run start_sync with the options (JSON), then
//                   print "answer: <answer>" or "error: <text>"
//   sync-writing OPTIONS VALUE DELAY_MS
//                   as sync, and DELAY_MS after "ready" store VALUE in the
//                   written row from another connection, as the page would
//                   while the run goes on; print "written" once it is stored
//   check           print "integrity: <integrity_check>", "marker: <marker>"
//                   and "written: <the written row's value>"
//   serve           take commands on standard input (sync_device_serve.h)
// Exit code 0 when the action ran, 2 when the app did not start (its error on
// standard error), 1 for anything else.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sync/sync_device.h"
#include "sync/sync_device_serve.h"

using namespace pell;

namespace {

constexpr const char* kMarkerId = "000000000000000";
constexpr const char* kWrittenId = "000000000000001";

// The text of the row `id`, or "" when there is none.
std::string row_content(sync_testing::SyncDevice& device, const char* id) {
  Answer row = device.select("SELECT content FROM todos WHERE id = $1", Json{id});
  if (!row.ok() || row.value().empty()) return "";
  return row.value()[0].value("content", "");
}

void print_sync_answer(const Answer& answer) {
  if (answer.ok()) {
    std::printf("answer: %s\n", answer.value().get<std::string>().c_str());
  } else {
    std::printf("error: %s\n", answer.error().c_str());
  }
  std::fflush(stdout);
}

bool print_failure(const Answer& answer, const char* what) {
  if (answer.ok()) return false;
  std::fprintf(stderr, "%s failed: %s\n", what, answer.error().c_str());
  return true;
}

int act(sync_testing::SyncDevice& device, const std::string& action, const std::string& arg,
        const std::string& value, const std::string& delay_ms) {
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
    print_sync_answer(device.sync(Json::parse(arg)));
    return 0;
  }
  if (action == "sync-writing") {
    std::printf("ready\n");
    std::fflush(stdout);
    std::thread page([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay_ms.c_str())));
      Answer stored = device.execute(
          "INSERT INTO todos (id, content, date) VALUES ($1, $2, 20260101) "
          "ON CONFLICT (id) DO UPDATE SET content = excluded.content",
          Json{kWrittenId, value});
      if (!print_failure(stored, "write")) {
        std::printf("written\n");
        std::fflush(stdout);
      }
    });
    print_sync_answer(device.sync(Json::parse(arg)));
    page.join();
    return 0;
  }
  if (action == "serve") return sync_testing::serve_commands(device);
  if (action == "check") {
    Answer integrity = device.select("PRAGMA integrity_check");
    if (print_failure(integrity, "integrity_check")) return 1;
    std::printf("integrity: %s\n", integrity.value()[0].value("integrity_check", "").c_str());
    std::printf("marker: %s\n", row_content(device, kMarkerId).c_str());
    std::printf("written: %s\n", row_content(device, kWrittenId).c_str());
    return 0;
  }
  std::fprintf(stderr, "unknown action %s\n", action.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pell_sync_device DATA_DIR seed|mark|sync|sync-writing|check|serve [ARG...]\n");
    return 1;
  }
  std::filesystem::path data_dir = argv[1];
  std::string identifier = "pell-sync-device-" + data_dir.parent_path().filename().string();
  sync_testing::SyncDevice device(data_dir, identifier);
  if (!device.built) {
    std::fprintf(stderr, "Application error: %s\n", device.built.error().c_str());
    return 2;
  }
  return act(device, argv[2], argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "", argc > 5 ? argv[5] : "0");
}

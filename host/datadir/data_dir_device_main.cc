// pell_data_dir_device: the program's start and a move of its data directory,
// as a program of its own so that the kill test can kill it at any moment.
// It runs the real `store`, `sql` and `data-dir` plugins; the start resolves
// the data directory from settings.json as the program's start does.
//
// Usage: pell_data_dir_device move NEW_DIR PAGE PROGRESS_FILE
//   Writes to-dos numbered 1, 2, ... one after another for as long as it
//   runs, appending "wrote N" to PROGRESS_FILE once each write is answered.
//   After 20 writes it prints "ready" and moves the data directory to NEW_DIR
//   as the settings window does (flush, `change`), appending "changed"; with
//   PAGE "page" the page's own steps follow (record the folder, reload the
//   database there), with PAGE "none" they never come (a page that failed).
// Usage: pell_data_dir_device check
//   Prints "dir: <data directory>", "latest: <highest number>", "count: <rows>"
//   and "integrity: <integrity_check>".
// Exit code 0 when the action ran, 2 when the app did not start, 1 otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host/datadir/data_dir.h"
#include "host/datadir/data_dir_plugin.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "host/sql/sql_test_support.h"
#include "host/store/store.h"
#include "host/testing/test_host.h"

using namespace pell;

namespace {

constexpr int kWritesBeforeMove = 20;

struct Device : harness::TestHost {
  Device() {
    add(make_store_plugin());
    add(make_sql_plugin({{kDatabaseUrl, pell_migrations()}}));
    add(make_data_dir_plugin());
    built = build();
  }
  Answer sql(const std::string& command, const std::string& query, Json values = Json::array()) {
    return call("sql", command, sql_testing::statement_args(query, std::move(values)));
  }
  Status built;
};

void append_line(int fd, const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

bool failed(const Answer& answer, const char* what) {
  if (answer.ok()) return false;
  std::fprintf(stderr, "%s failed: %s\n", what, answer.error().c_str());
  return true;
}

int move(Device& device, const std::string& new_dir, const std::string& page, const char* progress_path) {
  int progress = ::open(progress_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (progress < 0) return 1;
  auto store = open_settings_store(*device.app);
  if (!store) return 1;
  std::string old_dir = (*store)->get(kDataDirKey).value_or(SortedJson("")).get<std::string>();

  std::atomic<int> written{0};
  std::thread writer([&] {
    for (int n = 1;; ++n) {
      char id[16];
      std::snprintf(id, sizeof id, "%015d", n);
      Answer done = device.sql("execute", "INSERT INTO todos (id, content, date) VALUES ($1, $2, 20260101)",
                               Json{id, std::to_string(n)});
      if (failed(done, "write")) ::_exit(1);
      append_line(progress, "wrote " + std::to_string(n));
      written = n;
    }
  });
  while (written < kWritesBeforeMove) std::this_thread::yield();
  std::printf("ready\n");
  std::fflush(stdout);
  if (failed(device.sql("execute", "PRAGMA wal_checkpoint(FULL)"), "flush")) ::_exit(1);
  Answer changed = device.call("data-dir", "change", {{"oldPath", old_dir}, {"newPath", new_dir}}, "setting");
  if (failed(changed, "change")) ::_exit(1);
  append_line(progress, "changed");
  if (page == "page") {
    (*store)->set(kDataDirKey, new_dir);
    if (!(*store)->save().ok()) ::_exit(1);
    Answer reloaded = device.call("sql", "reload", {{"db", kDatabaseUrl}, {"dir", new_dir}}, "setting");
    if (failed(reloaded, "reload")) ::_exit(1);
    append_line(progress, "page done");
  }
  writer.join();  // never: the test kills the program
  return 0;
}

int check(Device& device) {
  auto dir = resolve_data_dir(*device.app);
  if (!dir) return 1;
  Answer latest = device.sql("select", "SELECT coalesce(max(CAST(content AS INTEGER)), 0) AS n, count(*) AS c FROM todos");
  Answer integrity = device.sql("select", "PRAGMA integrity_check");
  if (failed(latest, "latest") || failed(integrity, "integrity_check")) return 1;
  std::printf("dir: %s\n", dir->string().c_str());
  std::printf("latest: %lld\n", static_cast<long long>(latest.value()[0]["n"].get<int64_t>()));
  std::printf("count: %lld\n", static_cast<long long>(latest.value()[0]["c"].get<int64_t>()));
  std::printf("integrity: %s\n", integrity.value()[0].value("integrity_check", "").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string action = argc > 1 ? argv[1] : "";
  if (action != "check" && !(action == "move" && argc == 5)) {
    std::fprintf(stderr, "usage: pell_data_dir_device move NEW_DIR page|none PROGRESS_FILE | check\n");
    return 1;
  }
  Device device;
  if (!device.built) {
    std::fprintf(stderr, "Application error: %s\n", device.built.error().c_str());
    return 2;
  }
  return action == "check" ? check(device) : move(device, argv[2], argv[3], argv[4]);
}

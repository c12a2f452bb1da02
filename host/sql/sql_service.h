// The SQL service: the open databases of the `sql` plugin, their pools and the
// migration lists not yet run, as one piece of process-wide state
// (app.state<SqlService>() once the plugin's set-up has run).
//
// Lock order (the only order anyone takes them in):
//   1. DbInstances (read-write, fair)   2. PendingMigrations (mutex)
// `reload` holds 1 while it takes 2; `load` takes 2 and releases it before it
// takes 1; replace_database_file(_unless_written), read_database_file and
// move_database_file take only 1. Both are asynchronous: a task that waits for
// them gives its worker thread back to the runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/app.h"
#include "host/core/plugin.h"
#include "host/core/result.h"
#include "host/sql/migrations.h"

namespace pell {

// The settings every pool is opened with. Tests shrink them; the program uses
// the defaults.
struct PoolOptions {
  size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{10 * 60'000};
  std::chrono::milliseconds max_lifetime{30 * 60'000};
  std::chrono::milliseconds busy_timeout{5'000};
  size_t statement_cache = 100;
  // The time connections age by (idle_timeout, max_lifetime): the steady
  // clock, or a test's own, which ages them without waiting. Read under the
  // pool's lock, so it must not block.
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
  // Counts the write transactions committed on the pool's connections. The
  // service gives every pool of one database the same counter, so the count
  // goes on across reopened pools. Null: not counted.
  std::shared_ptr<std::atomic<uint64_t>> commit_count;
};

// Migration lists by database URL; a second list under one URL replaces the first.
using MigrationRegistry = std::map<std::string, std::vector<SchemaMigration>>;

struct SqlPluginOptions {
  PoolOptions pool;
  // Gives the folder the preload opens its databases in. Empty: the data
  // directory, resolved and recorded in settings.json ("[Init] data dir: ").
  std::function<Result<std::filesystem::path>(App&)> data_dir;
};

class SqlServiceImpl;

class SqlService {
 public:
  SqlService(App& app, PoolOptions options);
  ~SqlService();
  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // Swaps the file behind `db_url` (e.g. "sqlite:pell.db") while nobody uses it:
  // takes the write lock of the open databases (statements in flight finish
  // first, new ones wait), closes its pool, calls `write_in_place` with the database file,
  // removes stale "-wal" and "-shm" files beside it, reopens the pool with the
  // same settings and releases the lock. For a database that is not open the
  // file is the URL's file in the data directory, and no pool is opened after.
  // A failure of the writer is returned, and the pool is reopened all the same
  // so the database stays usable.
  // Blocks the calling thread: call it from the blocking pool, never from a
  // runtime worker or the main thread.
  Status replace_database_file(const std::string& db_url,
                               const std::function<Status(const std::filesystem::path& db_file)>& write_in_place);

  // As replace_database_file, but only while nothing has been written to
  // `db_url` since committed_writes() answered `writes_seen`: checked under
  // the write lock, so no statement can land between the check and the swap.
  // Answers false, having touched nothing, when something was written; true
  // once replaced. Blocks the calling thread: call it from the blocking pool.
  Result<bool> replace_database_file_unless_written(
      const std::string& db_url, uint64_t writes_seen,
      const std::function<Status(const std::filesystem::path& db_file)>& write_in_place);

  // How many write transactions have been committed on `db_url` through the
  // service so far (by execute, select and migrations alike). Read while the
  // database is held still (inside read_database_file's `read`), it names
  // exactly the state of the file that `read` sees.
  uint64_t committed_writes(const std::string& db_url);

  // Lets `read` see the file behind `db_url` while nobody changes it: takes the
  // write lock of the open databases (statements in flight finish first, new
  // ones wait), moves the write-ahead log into the file (a TRUNCATE checkpoint
  // on a connection of its own), calls `read` with the file and releases the
  // lock; the pool stays open. For a database that is not open, `read` gets the
  // URL's file in the data directory as it is. A failed checkpoint is returned
  // and `read` is not called.
  // Blocks the calling thread: call it from the blocking pool only.
  Status read_database_file(const std::string& db_url,
                            const std::function<Status(const std::filesystem::path& db_file)>& read);

  // Moves the open database `db_url` from its file `from` to a copy at `to`,
  // with no write in between: takes the write lock of the open databases
  // (statements in flight finish first, new ones wait), moves the write-ahead
  // log into the file (a TRUNCATE checkpoint), calls `copy` with the file to
  // write the copy at `to`, opens a pool on `to` with the same settings in the
  // place of the old one, closes the old pool and releases the lock. So every
  // write answered before the call is in the copy, and every later one goes
  // to `to`; `from` is left as the copy was taken.
  // Answers false, having called nothing, when `db_url` is not open on `from`
  // (not open, or open on another file); true once moved. A failed
  // checkpoint, a failed `copy` and a copy that does not open are returned:
  // the database then stays open on `from`, and what `copy` wrote stays.
  // `before_switch`, when given, runs once the copy has opened and before any
  // statement can reach it, still under the lock (for recording where the
  // database now lives); its failure is returned the same way.
  // Blocks the calling thread: call it from the blocking pool only.
  Result<bool> move_database_file(const std::string& db_url, const std::filesystem::path& from,
                                  const std::filesystem::path& to,
                                  const std::function<Status(const std::filesystem::path& db_file)>& copy,
                                  const std::function<Status()>& before_switch = {});

  // The file of an open database, if it is open.
  std::optional<std::filesystem::path> database_file(const std::string& db_url);

  SqlServiceImpl& impl() { return *impl_; }

 private:
  std::unique_ptr<SqlServiceImpl> impl_;
};

// The `sql` plugin: commands load, reload, execute, select and close; set-up
// opens the configured preload list (blocking, before any window) and registers
// the SqlService; the exit event closes every pool.
std::unique_ptr<Plugin> make_sql_plugin(MigrationRegistry migrations, SqlPluginOptions options = {});

}  // namespace pell

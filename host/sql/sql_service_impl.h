// The inside of the SQL service: the two shared maps and the operations the
// commands, the preload and the exit hook are made of. All coroutines run on
// the app's runtime.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/command.h"
#include "host/sql/async_lock.h"
#include "host/sql/pool.h"
#include "host/sql/sql_service.h"

namespace pell {

// Open databases by URL. Guarded by `lock` (see the lock order in sql_service.h).
struct DbInstances {
  FairRwLock lock;
  std::map<std::string, std::shared_ptr<ConnectionPool>> pools;
};

// Migration lists not run yet, by URL. Guarded by `lock`.
struct PendingMigrations {
  AsyncMutex lock;
  MigrationRegistry lists;
};

// One `execute` or `select` call, its arguments decoded.
struct Statement {
  enum class Kind { Execute, Select } kind;
  std::string db;
  std::string query;
  std::vector<Json> values;
};

class SqlServiceImpl {
 public:
  SqlServiceImpl(App& app, PoolOptions options);

  // A new pool for `url`, its file created (in WAL mode) when missing.
  asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> connect_database(
      std::string url, std::optional<std::filesystem::path> dir);
  // Runs `list` on one connection of `pool`.
  asio::awaitable<Status> migrate(std::shared_ptr<ConnectionPool> pool, std::vector<SchemaMigration> list);
  asio::awaitable<Status> run_pending_migrations(std::string url, std::shared_ptr<ConnectionPool> pool);

  asio::awaitable<Status> preload(std::vector<std::string> urls, std::filesystem::path dir, MigrationRegistry registry);
  asio::awaitable<Answer> load(std::string db, std::optional<std::string> dir);
  asio::awaitable<Answer> reload(std::string db, std::optional<std::string> dir);
  // `execute` and `select` hand their answer to `reply`, exactly once, after
  // the connection and the read lock are given back.
  //
  // run_at_once runs the statement without a task when nothing has to wait:
  // the read lock free with nobody in line for it, and an idle connection with
  // nobody in the pool's line. A select whose statements only read then runs
  // on the calling thread, and is answered there, if it ends within a budget
  // of 2 ms: the calling thread receives every window's commands. One that
  // needs longer is stopped and runs again from the start on the connection's
  // worker, as does anything else (a write may wait up to the busy time-out
  // for another writer); the worker answers. It returns false, with
  // `statement` and `reply` untouched, when the call has to wait its turn:
  // then run() it as a task.
  //
  // run is that task: it waits its turn for the read lock and a connection,
  // and the connection's worker answers once the statement has run, so no
  // runtime thread has to wake up just to pass the answer on. Earlier failures
  // (not loaded, no connection) are replied on the calling thread. `reply`
  // must hand the answer on and return: waiting there for another statement
  // could wait on this very worker.
  bool run_at_once(Statement& statement, Responder& reply);
  asio::awaitable<void> run(Statement statement, Responder reply);
  asio::awaitable<Answer> close(std::optional<std::string> db);
  asio::awaitable<void> close_all();

  App& app() { return app_; }
  asio::any_io_executor executor() { return executor_; }
  const PoolOptions& options() const { return options_; }
  // The options for a pool of `url`: the service's, counting its commits.
  PoolOptions pool_options(const std::string& url);
  // The write transactions committed on `url` since the service began.
  uint64_t committed_writes(const std::string& url);
  DbInstances& instances() { return instances_; }
  // How replace_database_file finds the file of a database that is not open.
  std::function<Result<std::filesystem::path>(App&)> data_dir;

 private:
  // connect_database, then the URL's pending migrations; a failed run discards the pool.
  asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> connect_and_migrate(std::string db,
                                                                               std::optional<std::string> dir);

  App& app_;
  PoolOptions options_;
  asio::any_io_executor executor_;
  DbInstances instances_;
  PendingMigrations pending_;
  // Commit counters by URL, made on first use and never dropped: a count
  // outlives the pools that add to it. Guarded by `commit_counts_mu_`.
  std::mutex commit_counts_mu_;
  std::map<std::string, std::shared_ptr<std::atomic<uint64_t>>> commit_counts_;
};

std::string not_loaded_text(const std::string& db);

}  // namespace pell

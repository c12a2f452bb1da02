#include "sql_service.h"

#include <system_error>
#include <utility>

#include "host/core/console.h"
#include "host/datadir/data_dir.h"
#include "host/sql/leftover_log.h"
#include "host/sql/query.h"
#include "host/sql/sql_service_impl.h"

namespace pell {

namespace fs = std::filesystem;

std::string not_loaded_text(const std::string& db) { return "database " + db + " not loaded"; }

namespace {

bool is_utf8(const std::string& text) {
  // Decoding with nlohmann's strict checker keeps one notion of valid UTF-8.
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// Creates the database file in write-ahead-log mode. Blocking.
Status create_database_file(const fs::path& path, const PoolOptions& options) {
  auto db = SqliteDb::open(path, true, 0);
  if (!db) return std::move(db).take_error();
  (*db)->set_busy_timeout(static_cast<int>(options.busy_timeout.count()));
  return (*db)->exec("PRAGMA journal_mode = WAL");
}

}  // namespace

SqlServiceImpl::SqlServiceImpl(App& app, PoolOptions options)
    : app_(app), options_(std::move(options)), executor_(app.runtime().io().get_executor()) {}

PoolOptions SqlServiceImpl::pool_options(const std::string& url) {
  PoolOptions options = options_;
  std::lock_guard lock(commit_counts_mu_);
  auto& counter = commit_counts_[url];
  if (!counter) counter = std::make_shared<std::atomic<uint64_t>>(0);
  options.commit_count = counter;
  return options;
}

uint64_t SqlServiceImpl::committed_writes(const std::string& url) { return pool_options(url).commit_count->load(); }

asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> SqlServiceImpl::connect_database(
    std::string url, std::optional<fs::path> dir) {
  auto colon = url.find(':');
  if (colon == std::string::npos || url.compare(0, colon, "sqlite") != 0) {
    co_return make_error("invalid connection url: " + url);
  }
  fs::path base;
  if (dir) {
    base = *dir;
  } else {
    auto config_dir = app_.app_data_dir();
    if (!config_dir) co_return make_error("No App config path was found!");
    base = *config_dir;
  }
  if (!base.empty()) {
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) co_return make_error("Couldn't create app config dir: " + ec.message());
  }
  // An absolute file name replaces the base directory.
  fs::path file = base / fs::path(url.substr(colon + 1));
  if (!is_utf8(file.string())) co_return make_error("Problem creating fully qualified path to Database file!");

  std::error_code ec;
  bool exists = fs::exists(file, ec) && !ec;
  if (!exists) {
    auto creating = offload(executor_, [file, options = options_] { return create_database_file(file, options); });
    Status created = co_await std::move(creating);
    if (!created.ok()) co_return std::move(created).take_error();
  } else {
    // A log left by a program that never closed the file; the pool opens all the same.
    auto settling =
        offload(executor_, [file, options = options_] { return settle_leftover_log(file, options.busy_timeout); });
    Status settled = co_await std::move(settling);
    if (!settled.ok()) stderr_line("[SQL] the write-ahead log left beside the database stays: " + settled.error());
  }
  auto opening = ConnectionPool::open(executor_, file, pool_options(url));
  co_return co_await std::move(opening);
}

asio::awaitable<Status> SqlServiceImpl::migrate(std::shared_ptr<ConnectionPool> pool,
                                                std::vector<SchemaMigration> list) {
  auto lease = co_await pool->acquire();
  if (!lease) co_return with_context("while executing migrations: ", std::move(lease).take_error());
  auto executor = co_await asio::this_coro::executor;
  auto job = [list = std::move(list)](SqliteDb& db) -> Result<bool> {
    Status status = run_migrations(list, db);
    if (!status.ok()) return std::move(status).take_error();
    return true;
  };
  auto running = (*lease)->run(executor, std::move(job));
  auto ran = co_await std::move(running);
  if (!ran) co_return std::move(ran).take_error();
  co_return Status();
}

asio::awaitable<Status> SqlServiceImpl::run_pending_migrations(std::string url, std::shared_ptr<ConnectionPool> pool) {
  auto guard = co_await pending_.lock.lock();
  auto found = pending_.lists.find(url);
  if (found == pending_.lists.end()) co_return Status();
  // Taken out for good, even when the run fails.
  auto list = std::move(found->second);
  pending_.lists.erase(found);
  auto migrating = migrate(pool, std::move(list));
  co_return co_await std::move(migrating);
}

asio::awaitable<Status> SqlServiceImpl::preload(std::vector<std::string> urls, fs::path dir,
                                                MigrationRegistry registry) {
  DbInstances& map = instances_;
  auto guard = co_await map.lock.write();
  std::vector<std::shared_ptr<ConnectionPool>> opened;
  auto discard = [&]() -> asio::awaitable<void> {
    for (auto& pool : opened) co_await pool->close();
    map.pools.clear();
  };
  for (const auto& url : urls) {
    auto connecting = connect_database(url, dir);
    auto pool = co_await std::move(connecting);
    if (!pool) {
      co_await discard();
      co_return std::move(pool).take_error();
    }
    opened.push_back(*pool);
    auto list = registry.find(url);
    if (list != registry.end()) {
      auto migrations = std::move(list->second);
      registry.erase(list);
      auto migrating = migrate(*pool, std::move(migrations));
      Status migrated = co_await std::move(migrating);
      if (!migrated.ok()) {
        co_await discard();
        co_return migrated;
      }
    }
    auto& slot = map.pools[url];
    if (slot) co_await slot->close();  // listed twice: the new pool takes its place
    slot = *pool;
  }
  {
    auto pending_guard = co_await pending_.lock.lock();
    pending_.lists = std::move(registry);
  }
  co_return Status();
}

asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> SqlServiceImpl::connect_and_migrate(
    std::string db, std::optional<std::string> dir) {
  std::optional<fs::path> base;
  if (dir) base = fs::path(*dir);
  auto connecting = connect_database(db, base);
  auto pool = co_await std::move(connecting);
  if (!pool) co_return std::move(pool).take_error();
  auto migrating = run_pending_migrations(db, *pool);
  Status migrated = co_await std::move(migrating);
  if (!migrated.ok()) {
    co_await (*pool)->close();  // discarded
    co_return std::move(migrated).take_error();
  }
  co_return pool;
}

asio::awaitable<Answer> SqlServiceImpl::load(std::string db, std::optional<std::string> dir) {
  auto opening = connect_and_migrate(db, dir);
  auto pool = co_await std::move(opening);
  if (!pool) co_return std::move(pool).take_error();
  std::shared_ptr<ConnectionPool> unused;
  {
    auto guard = co_await instances_.lock.write();
    auto& slot = instances_.pools[db];
    if (slot) {
      unused = *pool;  // already open: keep the pool in use
    } else {
      slot = *pool;
    }
  }
  if (unused) co_await unused->close();
  co_return Json(db);
}

asio::awaitable<Answer> SqlServiceImpl::reload(std::string db, std::optional<std::string> dir) {
  auto guard = co_await instances_.lock.write();
  auto found = instances_.pools.find(db);
  if (found != instances_.pools.end()) {
    auto old = found->second;
    instances_.pools.erase(found);
    co_await old->close();
  }
  auto opening = connect_and_migrate(db, dir);
  auto pool = co_await std::move(opening);
  if (!pool) co_return std::move(pool).take_error();
  instances_.pools[db] = *pool;
  co_return Json(db);
}

namespace {

constexpr const char* kRolledBackLine =
    "[SQL] rolled back the transaction that a failed statement left open on its connection";
constexpr const char* kNotRolledBackLine =
    "[SQL] could not roll back the transaction that a failed statement left open; closing its connection: ";

// A failed text such as "BEGIN; INSERT ...; <fails>" leaves its transaction
// open. Kept so, the connection's next callers would write into it, answered
// as done, while none of it reaches the file: it goes back in autocommit mode,
// or not at all.
void close_left_transaction(SqliteDb& db, Connection& conn) {
  if (!db.in_transaction()) return;
  Status rolled_back = db.exec("ROLLBACK");
  if (rolled_back.ok()) {
    stderr_line(kRolledBackLine);
    return;
  }
  conn.retire();  // closing it rolls the transaction back
  stderr_line(kNotRolledBackLine + rolled_back.error());
}

// A write into a file that its folder no longer holds (removed, renamed,
// unmounted) would be answered as done and be lost: it is refused first.
Status check_before_write(SqliteDb& db, const Statement& statement) {
  if (statement.kind == Statement::Kind::Select && query_only_reads(db, statement.query)) return {};
  return db.check_still_at_path();
}

Answer run_text(SqliteDb& db, const Statement& statement) {
  if (Status in_place = check_before_write(db, statement); !in_place) return std::move(in_place).take_error();
  if (statement.kind == Statement::Kind::Select) return select_query(db, statement.query, statement.values);
  auto done = execute_query(db, statement.query, statement.values);
  if (!done) return std::move(done).take_error();
  return Json::array({done->rows_affected, done->last_insert_id});
}

// How long a select may hold the thread that received it (the main loop's, in
// the program, which receives every window's commands) before it goes to its
// connection's worker and runs there from the start.
constexpr std::chrono::milliseconds kRunHereBudget{2};

// The work of one call on its leased connection, wherever that runs.
auto statement_job(Statement statement, Connection& conn) {
  return [statement = std::move(statement), &conn](SqliteDb& db) -> Answer {
    Answer answer = run_text(db, statement);
    if (!answer.ok()) close_left_transaction(db, conn);
    return answer;
  };
}

// The connection's worker runs `job`, gives the connection and then the read
// lock back, and answers. The lease goes back while the read lock is still
// held, so the map keeps the pool alive: its last reference never goes on the
// worker.
template <class Job>
void hand_to_worker(PoolLease lease, FairRwLock::Guard guard, Job job, Responder reply) {
  Connection& conn = *lease;
  conn.submit(std::move(job), [lease = std::move(lease), guard = std::move(guard),
                               reply = std::move(reply)](Answer answer) mutable {
    { PoolLease returned = std::move(lease); }
    guard.release();
    reply(std::move(answer));
  });
}

}  // namespace

bool SqlServiceImpl::run_at_once(Statement& statement, Responder& reply) {
  auto guard = instances_.lock.try_read();
  if (!guard) return false;
  auto found = instances_.pools.find(statement.db);
  if (found == instances_.pools.end()) {
    guard->release();
    reply(make_error(not_loaded_text(statement.db)));
    return true;
  }
  auto lease = found->second->try_acquire();
  if (!lease) return false;
  Connection& conn = **lease;
  auto reads = [&statement](SqliteDb& db) -> Result<bool> { return query_only_reads(db, statement.query); };
  bool here = false;
  if (statement.kind == Statement::Kind::Select) {
    Result<bool> only_reads = conn.run_here(reads);
    here = only_reads.ok() && *only_reads;
  }
  if (here) {
    bool overran = false;
    auto within_budget = [&statement, &conn, &overran](SqliteDb& db) -> Answer {
      db.set_deadline(std::chrono::steady_clock::now() + kRunHereBudget);
      Answer answer = run_text(db, statement);
      db.clear_deadline();
      overran = db.deadline_passed();
      if (overran) {
        // Only read so far: what it began is dropped, and it starts again.
        if (db.in_transaction() && !db.exec("ROLLBACK").ok()) conn.retire();
      } else if (!answer.ok()) {
        close_left_transaction(db, conn);
      }
      return answer;
    };
    Answer answer = conn.run_here(within_budget);
    if (!overran) {
      lease->give_back_without_waiting();
      guard->release();
      reply(std::move(answer));
      return true;
    }
  }
  hand_to_worker(std::move(*lease), std::move(*guard), statement_job(std::move(statement), conn), std::move(reply));
  return true;
}

asio::awaitable<void> SqlServiceImpl::run(Statement statement, Responder reply) {
  // The read lock is held until the statement is done (and its rows converted).
  auto guard = co_await instances_.lock.read();
  auto found = instances_.pools.find(statement.db);
  if (found == instances_.pools.end()) {
    guard.release();
    reply(make_error(not_loaded_text(statement.db)));
    co_return;
  }
  std::shared_ptr<ConnectionPool> pool = found->second;
  auto lease = co_await pool->acquire();
  if (!lease) {
    guard.release();
    reply(std::move(lease).take_error());
    co_return;
  }
  Connection& conn = **lease;
  hand_to_worker(std::move(*lease), std::move(guard), statement_job(std::move(statement), conn), std::move(reply));
}

asio::awaitable<Answer> SqlServiceImpl::close(std::optional<std::string> db) {
  auto guard = co_await instances_.lock.write();
  std::vector<std::string> names;
  if (db) {
    names.push_back(*db);
  } else {
    for (const auto& [name, pool] : instances_.pools) names.push_back(name);
  }
  for (const auto& name : names) {
    auto found = instances_.pools.find(name);
    if (found == instances_.pools.end()) co_return make_error(not_loaded_text(name));
    auto pool = found->second;
    instances_.pools.erase(found);
    co_await pool->close();
  }
  co_return Json(true);
}

asio::awaitable<void> SqlServiceImpl::close_all() {
  auto guard = co_await instances_.lock.read();
  for (auto& [name, pool] : instances_.pools) co_await pool->close();
}

// ---- SqlService

SqlService::SqlService(App& app, PoolOptions options)
    : impl_(std::make_unique<SqlServiceImpl>(app, std::move(options))) {}

SqlService::~SqlService() = default;

namespace {

struct Held {
  FairRwLock::Guard guard;       // the write lock of the open databases
  std::optional<fs::path> file;  // the open pool's file
};

asio::awaitable<Held> hold_still(SqlServiceImpl* impl, std::string db) {
  auto guard = co_await impl->instances().lock.write();
  Held held;
  held.guard = std::move(guard);
  auto found = impl->instances().pools.find(db);
  if (found != impl->instances().pools.end()) held.file = found->second->file();
  co_return held;
}

// Closes the pool of `db`, held still by the caller.
asio::awaitable<void> close_held_pool(SqlServiceImpl* impl, std::string db) {
  auto found = impl->instances().pools.find(db);
  if (found == impl->instances().pools.end()) co_return;
  auto pool = found->second;
  impl->instances().pools.erase(found);
  co_await pool->close();
}

// Puts `pool` in the place of `db`'s, closing the pool that was there. Under
// the write lock.
asio::awaitable<void> install_pool(SqlServiceImpl* impl, std::string db, std::shared_ptr<ConnectionPool> pool) {
  std::shared_ptr<ConnectionPool> previous = std::exchange(impl->instances().pools[db], std::move(pool));
  if (previous) co_await previous->close();
}

// Opens a pool on the existing `file` into `*pool`, with the settings (and the
// write count) of `db`. No migrations and no journal switch: the file is the open
// database's own or a copy of it, whose list ran when it was first opened.
asio::awaitable<Status> open_existing(SqlServiceImpl* impl, std::string db, fs::path file,
                                     std::shared_ptr<ConnectionPool>* pool) {
  auto opening = ConnectionPool::open(impl->executor(), file, impl->pool_options(db));
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::move(opened).take_error();
  *pool = std::move(*opened);
  co_return Status();
}

// Opens a pool on `file` in the place of `db`'s, closing the pool that was
// there; a file that does not open leaves the map as it was. Under the write
// lock.
asio::awaitable<Status> open_in_place(SqlServiceImpl* impl, std::string db, fs::path file) {
  std::shared_ptr<ConnectionPool> pool;
  Status opened = co_await open_existing(impl, db, std::move(file), &pool);
  if (!opened) co_return opened;
  co_await install_pool(impl, std::move(db), std::move(pool));
  co_return Status();
}

void remove_stale_journal(const fs::path& file) {
  std::error_code ec;
  fs::remove(fs::path(file.string() + "-wal"), ec);
  fs::remove(fs::path(file.string() + "-shm"), ec);
}

// The file of a database that is not open: the URL's file in the data directory.
Result<fs::path> closed_database_file(SqlServiceImpl* impl, const std::string& db_url) {
  auto colon = db_url.find(':');
  if (colon == std::string::npos || db_url.compare(0, colon, "sqlite") != 0) {
    return make_error("invalid connection url: " + db_url);
  }
  auto dir = impl->data_dir ? impl->data_dir(impl->app()) : resolve_data_dir(impl->app());
  if (!dir) return std::move(dir).take_error();
  return *dir / fs::path(db_url.substr(colon + 1));
}

// The pool's connections are idle while the write lock is held, so the whole
// log can go into the file and be emptied. A checkpoint that could not finish
// (busy) leaves rows in the log, and a reader of the file alone would miss them.
Status checkpoint_into_file(const fs::path& file, const PoolOptions& options) {
  return checkpoint_whole_log(file, options.busy_timeout);
}

}  // namespace

namespace {

// The swap of replace_database_file once the database is held still.
Status replace_held(SqlServiceImpl* impl, Held held, const std::string& db_url,
                    const std::function<Status(const fs::path& db_file)>& write_in_place) {
  asio::co_spawn(impl->executor(), close_held_pool(impl, db_url), asio::use_future).get();
  bool was_open = held.file.has_value();
  fs::path file;
  if (was_open) {
    file = *held.file;
  } else {
    auto closed_file = closed_database_file(impl, db_url);
    if (!closed_file) return std::move(closed_file).take_error();
    file = *closed_file;
  }
  // Nothing has the file open now: a -wal left beside it would be replayed
  // onto the new content.
  remove_stale_journal(file);
  Status written = write_in_place(file);
  remove_stale_journal(file);
  Status reopened;
  if (was_open) reopened = asio::co_spawn(impl->executor(), open_in_place(impl, db_url, file), asio::use_future).get();
  held.guard.release();
  if (!written.ok()) return written;
  return reopened;
}

}  // namespace

Status SqlService::replace_database_file(const std::string& db_url,
                                         const std::function<Status(const fs::path& db_file)>& write_in_place) {
  SqlServiceImpl* impl = impl_.get();
  Held held = asio::co_spawn(impl->executor(), hold_still(impl, db_url), asio::use_future).get();
  return replace_held(impl, std::move(held), db_url, write_in_place);
}

Result<bool> SqlService::replace_database_file_unless_written(
    const std::string& db_url, uint64_t writes_seen,
    const std::function<Status(const fs::path& db_file)>& write_in_place) {
  SqlServiceImpl* impl = impl_.get();
  Held held = asio::co_spawn(impl->executor(), hold_still(impl, db_url), asio::use_future).get();
  if (impl->committed_writes(db_url) != writes_seen) {
    held.guard.release();
    return false;
  }
  Status replaced = replace_held(impl, std::move(held), db_url, write_in_place);
  if (!replaced.ok()) return std::move(replaced).take_error();
  return true;
}

uint64_t SqlService::committed_writes(const std::string& db_url) { return impl_->committed_writes(db_url); }

Status SqlService::read_database_file(const std::string& db_url,
                                      const std::function<Status(const fs::path& db_file)>& read) {
  SqlServiceImpl* impl = impl_.get();
  Held held = asio::co_spawn(impl->executor(), hold_still(impl, db_url), asio::use_future).get();
  if (!held.file) {
    held.guard.release();
    auto closed_file = closed_database_file(impl, db_url);
    if (!closed_file) return std::move(closed_file).take_error();
    return read(*closed_file);
  }
  Status checkpointed = checkpoint_into_file(*held.file, impl->options());
  Status done = checkpointed.ok() ? read(*held.file) : checkpointed;
  held.guard.release();
  return done;
}

Result<bool> SqlService::move_database_file(const std::string& db_url, const fs::path& from, const fs::path& to,
                                            const std::function<Status(const fs::path& db_file)>& copy,
                                            const std::function<Status()>& before_switch) {
  SqlServiceImpl* impl = impl_.get();
  Held held = asio::co_spawn(impl->executor(), hold_still(impl, db_url), asio::use_future).get();
  std::error_code ec;
  if (!held.file || !fs::equivalent(*held.file, from, ec) || ec) {
    held.guard.release();
    return false;
  }
  Status moved = checkpoint_into_file(*held.file, impl->options());
  if (moved.ok()) moved = copy(*held.file);
  std::shared_ptr<ConnectionPool> copy_pool;
  if (moved.ok()) moved = asio::co_spawn(impl->executor(), open_existing(impl, db_url, to, &copy_pool), asio::use_future).get();
  if (moved.ok() && before_switch) moved = before_switch();
  if (moved.ok()) {
    asio::co_spawn(impl->executor(), install_pool(impl, db_url, copy_pool), asio::use_future).get();
  } else if (copy_pool) {
    asio::co_spawn(impl->executor(), copy_pool->close(), asio::use_future).get();
  }
  held.guard.release();
  if (!moved.ok()) return std::move(moved).take_error();
  return true;
}

std::optional<fs::path> SqlService::database_file(const std::string& db_url) {
  SqlServiceImpl* impl = impl_.get();
  auto lookup = [](SqlServiceImpl* impl, std::string db) -> asio::awaitable<std::optional<fs::path>> {
    auto guard = co_await impl->instances().lock.read();
    auto found = impl->instances().pools.find(db);
    if (found == impl->instances().pools.end()) co_return std::nullopt;
    co_return found->second->file();
  };
  return asio::co_spawn(impl->executor(), lookup(impl, db_url), asio::use_future).get();
}

}  // namespace pell

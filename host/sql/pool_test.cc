#include "host/sql/pool.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "host/sql/sql_service_impl.h"
#include "host/sql/sql_test_support.h"
#include "host/testing/waiting.h"

namespace pell {
namespace {

using harness::eventually;
using harness::Tally;
using sql_testing::fresh_temp_dir;
using sql_testing::SqlApp;
using sql_testing::text_of;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits until `count` callers stand in the pool's line.
bool in_line(const ConnectionPool& pool, size_t count) {
  return eventually([&] { return pool.waiting_count() == count; });
}

// Waits until the pool's connections are all lent out: a statement is running.
bool all_in_use(const ConnectionPool& pool) {
  return eventually([&] { return pool.size() > 0 && pool.idle_count() == 0; });
}

// A clock that moves only when the test moves it. Any thread.
struct ManualClock {
  std::shared_ptr<std::atomic<std::chrono::steady_clock::time_point>> now =
      std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(std::chrono::steady_clock::now());
  void advance(std::chrono::milliseconds by) { now->store(now->load() + by); }
  std::function<std::chrono::steady_clock::time_point()> reader() const {
    return [now = now] { return now->load(); };
  }
};

struct PoolTest : ::testing::Test {
  void SetUp() override {
    dir = fresh_temp_dir("pool");
    auto db = SqliteDb::open(dir / "p.db", true);
    ASSERT_TRUE(db.ok());
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { io.run(); });
  }
  void TearDown() override {
    work.reset();
    for (auto& t : threads) t.join();
    fs::remove_all(dir);
  }
  // use_future needs a default-constructible result: carry it in an optional.
  template <class T>
  static asio::awaitable<std::optional<T>> boxed(asio::awaitable<T> task) {
    co_return co_await std::move(task);
  }
  template <class T>
  T wait(asio::awaitable<T> task) {
    return std::move(*asio::co_spawn(io, boxed(std::move(task)), asio::use_future).get());
  }
  std::shared_ptr<ConnectionPool> open_pool(PoolOptions options) {
    auto pool = wait(ConnectionPool::open(io.get_executor(), dir / "p.db", options));
    EXPECT_TRUE(pool.ok()) << pool.error();
    return *pool;
  }

  fs::path dir;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
};

asio::awaitable<std::string> acquire_text(std::shared_ptr<ConnectionPool> pool) {
  auto lease = co_await pool->acquire();
  co_return lease.ok() ? std::string("ok") : lease.error();
}

asio::awaitable<Result<PoolLease>> acquire(std::shared_ptr<ConnectionPool> pool) { co_return co_await pool->acquire(); }

TEST_F(PoolTest, WaitsInLineThenTimesOut) {
  PoolOptions options;
  options.max_connections = 2;
  options.acquire_timeout = 200ms;
  auto pool = open_pool(options);
  EXPECT_EQ(pool->size(), 1u);  // one connection at once, kept idle
  EXPECT_EQ(pool->idle_count(), 1u);

  auto first = wait(acquire(pool));
  auto second = wait(acquire(pool));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(pool->size(), 2u);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(wait(acquire_text(pool)), "pool timed out while waiting for an open connection");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);

  // A connection handed back goes to the one waiting.
  auto waiting = asio::co_spawn(io, acquire_text(pool), asio::use_future);
  ASSERT_TRUE(in_line(*pool, 1)) << "the caller never queued";
  { auto returned = std::move(*first); }
  EXPECT_EQ(waiting.get(), "ok");
  first = make_error("gone");
  second = make_error("gone");
  EXPECT_EQ(pool->idle_count(), 2u);
}

// Holds a connection for a moment, as a statement does, and gives it back.
asio::awaitable<std::string> use_briefly(std::shared_ptr<ConnectionPool> pool) {
  auto lease = co_await pool->acquire();
  if (!lease.ok()) co_return lease.error();
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return "ok";
}

// Bursts of thirty callers on a small pool: a connection given back while a
// caller is on its way into the line goes to that caller, so nobody waits out
// the time-out beside an idle connection.
TEST_F(PoolTest, NoCallerIsLeftInLineBesideAnIdleConnection) {
  PoolOptions options;
  options.max_connections = 3;
  options.acquire_timeout = 2s;
  auto pool = open_pool(options);
  std::map<std::string, int> failures;
  for (int burst = 0; burst < 10000 && failures.empty(); ++burst) {
    std::vector<std::future<std::string>> callers;
    for (int i = 0; i < 30; ++i) callers.push_back(asio::co_spawn(io, use_briefly(pool), asio::use_future));
    for (auto& caller : callers) {
      std::string answer = caller.get();
      if (answer != "ok") ++failures[answer];
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.begin()->first << " (" << failures.begin()->second << " times)";
  EXPECT_EQ(pool->idle_count(), pool->size());
}

TEST_F(PoolTest, CloseFailsWaitersAndWaitsForConnectionsInUse) {
  PoolOptions options;
  options.max_connections = 1;
  auto pool = open_pool(options);
  auto held = std::make_unique<Result<PoolLease>>(wait(acquire(pool)));
  ASSERT_TRUE(held->ok());
  auto waiting = asio::co_spawn(io, acquire_text(pool), asio::use_future);
  ASSERT_TRUE(in_line(*pool, 1)) << "the caller never queued";

  auto closing = asio::co_spawn(io, pool->close(), asio::use_future);
  EXPECT_EQ(waiting.get(), "attempted to acquire a connection on a closed pool");
  EXPECT_EQ(closing.wait_for(100ms), std::future_status::timeout);  // still in use
  held.reset();
  closing.get();
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(wait(acquire_text(pool)), "attempted to acquire a connection on a closed pool");
}

TEST_F(PoolTest, IdleAndOldConnectionsAreReplaced) {
  ManualClock clock;
  PoolOptions options;
  options.idle_timeout = 50ms;
  options.clock = clock.reader();
  auto pool = open_pool(options);
  clock.advance(80ms);
  auto lease = wait(acquire(pool));
  ASSERT_TRUE(lease.ok());
  EXPECT_LT(options.clock() - (*lease)->created(), 50ms);  // a new one
}

TEST_F(PoolTest, CrashedWorkerIsReportedAndDropped) {
  auto pool = open_pool({});
  auto lease = wait(acquire(pool));
  ASSERT_TRUE(lease.ok());
  auto crash = [](PoolLease* l, asio::any_io_executor ex) -> asio::awaitable<std::string> {
    auto r = co_await (*l)->run(ex, [](SqliteDb&) -> Result<int> { throw std::runtime_error("boom"); });
    co_return r.ok() ? "ok" : r.error();
  };
  EXPECT_EQ(wait(crash(&*lease, io.get_executor())), "attempted to communicate with a crashed background worker");
  EXPECT_EQ(wait(crash(&*lease, io.get_executor())), "attempted to communicate with a crashed background worker");
  lease = make_error("returned");
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(wait(acquire_text(pool)), "ok");
}

// Seven clients write and read side by side while another reloads and closes:
// no lost write, no wrong answer, every failure a documented text.
TEST(SqlConcurrency, ClientsAndReloads) {
  auto dir = fresh_temp_dir("concurrency");
  {
    SqlApp sql(dir);
    ASSERT_TRUE(sql.built.ok());
    const Json load_args = {{"db", "sqlite:pell.db"}, {"dir", dir.string()}};
    std::atomic<bool> stop{false};
    std::atomic<int> inserted{0};
    std::atomic<int> answered{0};  // statements the clients have had answered
    std::atomic<int> clients_done{0};
    std::mutex failures_mu;
    std::set<std::string> failures;
    auto note = [&](const Answer& a) {
      if (a.ok()) return;
      std::lock_guard lock(failures_mu);
      failures.insert(a.error());
    };

    std::vector<std::thread> clients;
    for (int c = 0; c < 7; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < 60; ++i) {
          std::string id = std::to_string(c) + "-" + std::to_string(i);
          Answer put = sql.execute("INSERT INTO todos (id, title, sort_order) VALUES ($1, $2, $3)", {id, "t", i});
          if (put.ok()) {
            ++inserted;
            EXPECT_EQ(put->at(0), 1);
          }
          note(put);
          Answer got = sql.select("SELECT id, sort_order FROM todos WHERE id = $1", {id});
          if (got.ok() && put.ok()) {
            EXPECT_EQ(got->dump(), Json::array({{{"id", id}, {"sort_order", i}}}).dump());
          }
          note(got);
          ++answered;
        }
        ++clients_done;
      });
    }
    std::thread admin([&] {
      for (int i = 0; i < 15; ++i) {
        Answer reloaded = sql.call("reload", load_args);
        EXPECT_TRUE(reloaded.ok()) << reloaded.error();
        // Statements run on the reloaded database before it closes (unless all are done).
        const int seen = answered.load();
        (void)eventually([&] { return answered.load() > seen || clients_done.load() == 7; });
        Answer closed = sql.call("close", Json::object());
        EXPECT_TRUE(closed.ok() || closed.error() == "database sqlite:pell.db not loaded") << closed.error();
        Answer loaded = sql.call("load", load_args);
        EXPECT_TRUE(loaded.ok()) << loaded.error();
      }
    });
    for (auto& t : clients) t.join();
    admin.join();

    for (const auto& f : failures) EXPECT_EQ(f, "database sqlite:pell.db not loaded");
    Answer count = sql.select("SELECT count(*) AS n FROM todos");
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count->at(0)["n"], inserted.load());
    EXPECT_GT(inserted.load(), 0);
  }
  fs::remove_all(dir);
}

TEST(SqlService, CommandTimesOutOnAFullPool) {
  auto dir = fresh_temp_dir("full");
  {
    PoolOptions small;
    small.max_connections = 1;
    small.acquire_timeout = 100ms;
    SqlApp sql(dir, small);
    ASSERT_TRUE(sql.built.ok());
    auto pool = sql.service()->impl().instances().pools.at("sqlite:pell.db");
    auto running = std::async(std::launch::async, [&] {
      return sql.select(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT count(*) AS c FROM n");
    });
    EXPECT_TRUE(all_in_use(*pool)) << "the long select never took the connection";
    Answer timed_out = sql.execute("SELECT 1");
    EXPECT_EQ(text_of(timed_out), "error: pool timed out while waiting for an open connection");
    if (!timed_out.ok()) {
      EXPECT_EQ(timed_out.error_kind(), ErrorKind::Busy);  // another holds the database
    }
    EXPECT_EQ(text_of(running.get()), R"([{"c":3000000}])");
    // The one connection ran the migrations: its last insert id is the 11th bookkeeping row.
    EXPECT_EQ(text_of(sql.execute("SELECT 1")), "[0,11]");
  }
  fs::remove_all(dir);
}

// The connection's worker answers the call itself, but only once the
// connection is back in the pool: calls one after another share one connection.
// One that outlives its lifetime is closed off its own thread.
TEST(SqlService, AnswersFollowTheConnectionsReturn) {
  auto dir = fresh_temp_dir("return");
  {
    PoolOptions options;
    options.max_lifetime = 30ms;
    SqlApp sql(dir, options);
    ASSERT_TRUE(sql.built.ok());
    auto pool = sql.service()->impl().instances().pools.at("sqlite:pell.db");
    auto until = std::chrono::steady_clock::now() + 200ms;
    int calls = 0;
    // Enough calls to outlive several connection lifetimes, however slow the machine.
    while (std::chrono::steady_clock::now() < until || calls <= 50) {
      ASSERT_EQ(text_of(sql.select("SELECT $1 AS n", {calls})), "[{\"n\":" + std::to_string(calls) + ".0}]");
      ++calls;
    }
    // Replaced connections close on a runtime thread, after the answer. The
    // last one may have outlived its lifetime too (a slow machine), and then
    // none is left until the next call opens one (it is idle no more while it closes).
    auto settled = [&pool] { return pool->size() <= 1 && pool->idle_count() == pool->size(); };
    (void)eventually(settled);
    EXPECT_LE(pool->size(), 1u);
    EXPECT_EQ(pool->idle_count(), pool->size());
  }
  {
    SqlApp sql(dir);
    ASSERT_TRUE(sql.built.ok());
    auto pool = sql.service()->impl().instances().pools.at("sqlite:pell.db");
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(sql.execute("INSERT INTO settings (key, value) VALUES ($1, 'v')", {"k" + std::to_string(i)}).ok());
      ASSERT_EQ(pool->idle_count(), 1u);
      ASSERT_EQ(pool->size(), 1u);
    }
  }
  fs::remove_all(dir);
}

// The thread that hands over a command (the main loop's, in the program) gets
// it back before any statement of it waits for another writer: a write waits
// on its connection's worker. (A select that only reads may run at once, for
// a short while at most; see LongSelectHoldsBackNoOtherAnswer.)
TEST(SqlService, NoStatementWaitsOnTheThreadThatHandsItOver) {
  auto dir = fresh_temp_dir("handover");
  {
    SqlApp sql(dir);
    ASSERT_TRUE(sql.built.ok());
    struct Case {
      const char* command;
      const char* query;
    };
    const Case cases[] = {
        {"select", "INSERT INTO todos (id) VALUES ('r') RETURNING id"},
        {"execute", "INSERT INTO todos (id) VALUES ('e')"},
    };
    auto writer = SqliteDb::open(dir / "pell.db", false);
    ASSERT_TRUE(writer.ok());
    for (const auto& c : cases) {
      ASSERT_TRUE((*writer)->exec("BEGIN IMMEDIATE").ok());  // holds the write lock
      std::promise<Answer> answered;
      auto answer = answered.get_future();
      sql.app->invoke(CommandCall("sql", c.command,
                                  sql_testing::statement_args(c.query, Json::array()),
                                  {"main", "main", true}, [&](Answer a) { answered.set_value(std::move(a)); }));
      bool on_return = answer.wait_for(0s) == std::future_status::ready;
      ASSERT_TRUE((*writer)->exec("COMMIT").ok());
      EXPECT_FALSE(on_return) << c.query;
      Answer got = answer.get();
      EXPECT_TRUE(got.ok()) << c.query << ": " << got.error();
    }
    EXPECT_EQ(text_of(sql.select("SELECT id FROM todos ORDER BY id")), R"([{"id":"e"},{"id":"r"}])");
  }
  fs::remove_all(dir);
}

TEST(SqlService, ExitWaitsForTheStatementInFlight) {
  auto dir = fresh_temp_dir("exit");
  {
    SqlApp sql(dir);
    ASSERT_TRUE(sql.built.ok());
    auto pool = sql.service()->impl().instances().pools.at("sqlite:pell.db");
    auto started = std::chrono::steady_clock::now();
    auto running = std::async(std::launch::async, [&] {
      return sql.select(
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) SELECT count(*) AS c FROM n");
    });
    EXPECT_TRUE(all_in_use(*pool)) << "the long select never took the connection";
    sql.app->run_event(RunEvent::Exit);
    auto closed = std::chrono::steady_clock::now();
    // The closing waited for the statement: its answer follows right after.
    ASSERT_EQ(running.wait_for(harness::kWaitLimit), std::future_status::ready);
    EXPECT_GT(closed - started, 150ms);
    EXPECT_EQ(text_of(running.get()), R"([{"c":3000000}])");
    EXPECT_EQ(text_of(sql.select("SELECT 1")), "error: attempted to acquire a connection on a closed pool");
  }
  fs::remove_all(dir);
}

TEST(SqlService, ReplaceDatabaseFileWhileInUse) {
  auto dir = fresh_temp_dir("replace");
  auto source = dir / "incoming.db";
  {
    auto db = SqliteDb::open(source, true);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec("PRAGMA journal_mode = WAL; CREATE TABLE todos (id TEXT); INSERT INTO todos "
                            "VALUES ('remote')")
                    .ok());
  }
  // A valid write-ahead log of another database: replayed onto the new file,
  // it would change it.
  fs::path stale_wal = dir / "stale-wal";
  {
    auto db = SqliteDb::open(dir / "stale.db", true);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE todos (id TEXT);"
                            "INSERT INTO todos VALUES ('stale')")
                    .ok());
    fs::copy_file(dir / "stale.db-wal", stale_wal);
  }
  fs::path db_dir = dir / "data";
  fs::create_directories(db_dir);
  SqlApp sql(db_dir);
  ASSERT_TRUE(sql.built.ok());
  ASSERT_TRUE(sql.execute("INSERT INTO todos (id) VALUES ('local')").ok());
  // Several connections open, and statements running while the swap comes.
  std::vector<std::thread> readers;
  std::atomic<bool> stop{false};
  Tally read;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        Answer a = sql.select("SELECT id FROM todos");
        EXPECT_TRUE(a.ok()) << a.error();
        read.add();
      }
    });
  }
  EXPECT_TRUE(read.reaches(8)) << "the readers never got going";
  fs::path seen;
  bool wal_while_writing = true;
  Status replaced = sql.service()->replace_database_file("sqlite:pell.db", [&](const fs::path& file) -> Status {
    seen = file;
    wal_while_writing = fs::exists(file.string() + "-wal");
    std::error_code ec;
    fs::copy_file(source, file, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::copy_file(stale_wal, file.string() + "-wal", fs::copy_options::overwrite_existing, ec);
    if (ec) return make_error(ec.message());
    return {};
  });
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_FALSE(wal_while_writing);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(seen, db_dir / "pell.db");
  EXPECT_EQ(text_of(sql.select("SELECT id FROM todos")), R"([{"id":"remote"}])");
  EXPECT_EQ(text_of(sql.select("PRAGMA quick_check")), R"([{"quick_check":"ok"}])");

  // A failing writer is reported, and the database stays usable.
  Status failed = sql.service()->replace_database_file(
      "sqlite:pell.db", [](const fs::path&) -> Status { return make_error("download failed"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "download failed");
  EXPECT_EQ(text_of(sql.select("SELECT id FROM todos")), R"([{"id":"remote"}])");

  EXPECT_EQ(sql.service()->database_file("sqlite:pell.db"), db_dir / "pell.db");
  // A database that is not open: its file in the data directory, and it stays closed.
  ASSERT_TRUE(sql.call("close", Json::object()).ok());
  EXPECT_EQ(sql.service()->database_file("sqlite:pell.db"), std::nullopt);
  fs::path written;
  Status closed_swap = sql.service()->replace_database_file("sqlite:pell.db", [&](const fs::path& file) -> Status {
    written = file;
    return {};
  });
  EXPECT_TRUE(closed_swap.ok()) << closed_swap.error();
  EXPECT_EQ(written, db_dir / "pell.db");
  EXPECT_EQ(text_of(sql.select("SELECT 1")), "error: database sqlite:pell.db not loaded");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pell

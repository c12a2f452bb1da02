// Connections and their pool. Each connection owns a worker thread; callers
// hand it jobs and await the result without holding a runtime thread. The
// holder of a connection's lease may instead run a short job itself
// (run_here): one connection is only ever used by one thread at a time.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "host/core/result.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"

namespace pell {

inline constexpr const char* kPoolTimedOut = "pool timed out while waiting for an open connection";
inline constexpr const char* kPoolClosed = "attempted to acquire a connection on a closed pool";
inline constexpr const char* kWorkerCrashed = "attempted to communicate with a crashed background worker";

// Runs a blocking `fn` on a thread of its own and resumes the caller on
// `executor` with its result. For rare, short work (opening files).
template <class F>
auto offload(asio::any_io_executor executor, F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [executor, fn = std::move(fn)](auto handler) mutable {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        std::thread([shared, executor, fn = std::move(fn)]() mutable {
          auto result = std::make_shared<R>(fn());
          asio::post(executor, [shared, result] { (*shared)(std::move(*result)); });
        }).detach();
      },
      asio::use_awaitable);
}

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens `path` on a new worker thread (read-write; created only when asked)
  // with foreign keys on and the busy time-out set. Blocks until it is open.
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& path, bool create,
                                                  const PoolOptions& options);
  ~Connection();  // ends the worker thread after the jobs already queued
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `job(db)` on the worker thread, then `then(result)` there too, with
  // the job's Result<T>. A gone worker or a job that throws gives
  // kWorkerCrashed; when the worker is gone already, `then` runs on the
  // calling thread.
  template <class F, class Then>
  void submit(F job, Then then) {
    using R = std::invoke_result_t<F&, SqliteDb&>;
    // Held by a shared pointer: the queue needs a copyable function, and
    // `then` may own move-only things (a lease, a lock guard).
    auto state = std::make_shared<std::pair<F, Then>>(std::move(job), std::move(then));
    bool queued = post([this, state](SqliteDb* db) {
      auto& [work, next] = *state;
      if (db == nullptr) {
        next(R(make_error(kWorkerCrashed)));
        return;
      }
      std::optional<R> result;
      try {
        result.emplace(work(*db));
      } catch (...) {
        // Marked before `next` runs, so a lease given back there is dropped.
        retire();
        next(R(make_error(kWorkerCrashed)));
        throw;
      }
      next(std::move(*result));
    });
    if (!queued) state->second(R(make_error(kWorkerCrashed)));
  }

  // Runs `job(db)` on the worker thread and resumes the caller on `executor`
  // with its result, a Result<T>. A gone worker gives kWorkerCrashed.
  template <class F>
  auto run(asio::any_io_executor executor, F job)
      -> asio::awaitable<std::invoke_result_t<F&, SqliteDb&>> {
    using R = std::invoke_result_t<F&, SqliteDb&>;
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [this, executor, job = std::move(job)](auto handler) mutable {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          submit(std::move(job), [shared, executor](R result) mutable {
            asio::post(executor, [shared, result = std::move(result)]() mutable { (*shared)(std::move(result)); });
          });
        },
        asio::use_awaitable);
  }

  // Runs `job(db)` at once on the calling thread, which must hold the
  // connection's lease and have nothing queued for its worker. A job that
  // throws leaves the connection crashed (dropped when given back) and gives
  // kWorkerCrashed, as on the worker.
  template <class F>
  auto run_here(F& job) -> std::invoke_result_t<F&, SqliteDb&> {
    using R = std::invoke_result_t<F&, SqliteDb&>;
    if (!alive()) return R(make_error(kWorkerCrashed));
    try {
      return job(*db_);
    } catch (...) {
      retire();
      return R(make_error(kWorkerCrashed));
    }
  }

  // Refuses further work: the pool closes the connection when it comes back.
  // Called by the lease holder.
  void retire();

  // True on this connection's own worker thread, where it must not be closed
  // (closing joins that thread).
  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
  bool alive() const;
  // By the pool's clock (PoolOptions::clock).
  Clock::time_point created() const { return created_; }
  Clock::time_point last_used() const { return last_used_; }
  void touch(Clock::time_point now) { last_used_ = now; }

 private:
  Connection() = default;
  bool post(std::function<void(SqliteDb*)> job);
  void worker(const std::filesystem::path& path, bool create, PoolOptions options,
              std::promise<Status> opened);

  std::thread thread_;
  // Opened by the worker before open() returns; used by whoever holds the
  // lease: the worker for submitted jobs, the lease holder in run_here.
  std::unique_ptr<SqliteDb> db_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void(SqliteDb*)>> jobs_;  // guarded by mu_
  bool stopping_ = false;                              // guarded by mu_
  bool crashed_ = false;                               // guarded by mu_
  bool sleeping_ = false;                              // guarded by mu_: the worker waits on cv_
  std::atomic<bool> has_work_{false};                  // jobs_ is not empty (read without mu_)
  Clock::time_point created_;
  Clock::time_point last_used_;
};

class ConnectionPool;

// A connection taken from a pool; returns it on destruction.
class PoolLease {
 public:
  PoolLease(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  PoolLease(PoolLease&&) noexcept = default;
  PoolLease& operator=(PoolLease&&) noexcept = default;
  ~PoolLease();
  // Gives the connection back now; one that has to close is closed on a
  // runtime thread, so a caller that must not wait (the one that received the
  // command) never waits for that.
  void give_back_without_waiting();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Connection> conn_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // Opens the pool with one connection, checked and kept idle.
  static asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> open(asio::any_io_executor executor,
                                                                       std::filesystem::path file,
                                                                       PoolOptions options);
  ~ConnectionPool();

  // First come, first served; fails after the acquire time-out or once closed.
  asio::awaitable<Result<PoolLease>> acquire();
  // An idle connection at once, when one is idle and fit and nobody waits in
  // line; otherwise nothing, and the caller takes acquire(). Never blocks.
  std::optional<PoolLease> try_acquire();
  // Refuses new acquires, fails the waiting ones, waits for the connections in
  // use to come back and closes them all. Idempotent.
  asio::awaitable<void> close();

  const std::filesystem::path& file() const { return file_; }
  const PoolOptions& options() const { return options_; }
  size_t size() const;
  size_t idle_count() const;
  // Callers in line for a connection.
  size_t waiting_count() const;

  ConnectionPool(asio::any_io_executor executor, std::filesystem::path file, PoolOptions options)
      : executor_(std::move(executor)), file_(std::move(file)), options_(std::move(options)) {}

 private:
  friend class PoolLease;
  struct Waiter;

  // `close_here` false: a connection that has to close is closed on a runtime thread.
  void release(std::unique_ptr<Connection> conn, bool close_here = true);
  bool expired(const Connection& conn, Connection::Clock::time_point now) const;
  // Takes expired idle connections out (to be closed outside the lock).
  void prune_locked(std::vector<std::unique_ptr<Connection>>& dropped);
  // When a slot is free and someone waits, opens a connection for them.
  void serve_waiters_locked();
  void finish_close_locked(std::vector<std::function<void()>>& ready);
  // Gives idle connections to the callers in line, first come first.
  void hand_idle_to_waiters_locked();
  // The first caller still waiting, taken out of the line with its timer stopped.
  std::shared_ptr<Waiter> next_waiter_locked();
  static asio::awaitable<void> open_for_waiter(std::shared_ptr<ConnectionPool> pool);

  asio::any_io_executor executor_;
  std::filesystem::path file_;
  PoolOptions options_;

  mutable std::mutex mu_;
  std::deque<std::unique_ptr<Connection>> idle_;  // guarded by mu_; most recently used at the back
  std::deque<std::shared_ptr<Waiter>> waiters_;   // guarded by mu_
  size_t size_ = 0;                               // guarded by mu_: idle + in use + being opened
  bool closed_ = false;                           // guarded by mu_
  std::vector<std::function<void()>> close_waiters_;  // guarded by mu_
};

}  // namespace pell

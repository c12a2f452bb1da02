#include "pool.h"

namespace pell {

namespace {

// How long an idle connection worker looks for its next job before sleeping.
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(200);

}  // namespace

// ---- Connection

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path, bool create,
                                                     const PoolOptions& options) {
  std::unique_ptr<Connection> conn(new Connection());
  conn->created_ = conn->last_used_ = options.clock();
  std::promise<Status> opened;
  auto result = opened.get_future();
  conn->thread_ = std::thread(&Connection::worker, conn.get(), path, create, options, std::move(opened));
  Status status = result.get();
  if (!status.ok()) return std::move(status).take_error();  // the worker has ended; the destructor joins it
  return conn;
}

Connection::~Connection() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    has_work_.store(true, std::memory_order_release);  // ends the worker's look for work
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Connection::alive() const {
  std::lock_guard lock(mu_);
  return !crashed_ && !stopping_;
}

void Connection::retire() {
  std::lock_guard lock(mu_);
  crashed_ = true;
}

bool Connection::post(std::function<void(SqliteDb*)> job) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (crashed_ || stopping_) return false;
    jobs_.push_back(std::move(job));
    has_work_.store(true, std::memory_order_release);
    wake = sleeping_;
  }
  if (wake) cv_.notify_one();
  return true;
}

void Connection::worker(const std::filesystem::path& path, bool create, PoolOptions options,
                        std::promise<Status> opened) {
  auto db = SqliteDb::open(path, create, options.statement_cache);
  if (!db) {
    retire();
    opened.set_value(std::move(db).take_error());
    return;
  }
  (*db)->set_busy_timeout(static_cast<int>(options.busy_timeout.count()));
  if (options.commit_count) (*db)->count_commits(options.commit_count);
  // Reading the schema checks that the file is a database at all.
  if (Status fk = (*db)->exec("PRAGMA foreign_keys = ON; PRAGMA schema_version"); !fk.ok()) {
    retire();
    opened.set_value(fk);
    return;
  }
  db_ = std::move(*db);
  opened.set_value({});

  std::unique_lock lock(mu_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      // A caller's next statement often follows its answer within tens of
      // microseconds; waking a sleeping thread can cost more than that, so
      // look for work a little while before going to sleep.
      lock.unlock();
      auto until = Clock::now() + kSpinBeforeSleep;
      // Yielding (rather than pausing) lets a thread woken onto this CPU, such
      // as the caller reading its answer, run at once.
      while (!has_work_.load(std::memory_order_acquire) && Clock::now() < until) std::this_thread::yield();
      lock.lock();
      sleeping_ = true;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      sleeping_ = false;
    }
    if (jobs_.empty()) return;  // stopping, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    has_work_.store(!jobs_.empty(), std::memory_order_release);
    lock.unlock();
    bool failed = false;
    try {
      job(db_.get());
    } catch (...) {
      failed = true;
    }
    lock.lock();
    if (failed) {
      // The connection's state is unknown now: refuse further work.
      crashed_ = true;
      auto left = std::move(jobs_);
      lock.unlock();
      for (auto& j : left) j(nullptr);
      return;
    }
  }
}

// ---- PoolLease

PoolLease::~PoolLease() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

void PoolLease::give_back_without_waiting() {
  if (pool_ && conn_) pool_->release(std::move(conn_), false);
  pool_.reset();
}

// ---- ConnectionPool

struct ConnectionPool::Waiter {
  explicit Waiter(const asio::any_io_executor& executor) : timer(executor) {}
  std::function<void(Result<PoolLease>)> deliver;
  asio::steady_timer timer;
  bool done = false;  // guarded by the pool's mu_
};

namespace {
asio::awaitable<Result<std::unique_ptr<Connection>>> open_connection(asio::any_io_executor executor,
                                                                     std::filesystem::path file,
                                                                     PoolOptions options) {
  return offload(executor, [file = std::move(file), options] { return Connection::open(file, false, options); });
}
}  // namespace

asio::awaitable<Result<std::shared_ptr<ConnectionPool>>> ConnectionPool::open(asio::any_io_executor executor,
                                                                               std::filesystem::path file,
                                                                               PoolOptions options) {
  auto pool = std::make_shared<ConnectionPool>(executor, file, options);
  auto opening = open_connection(executor, file, options);
  auto conn = co_await std::move(opening);
  if (!conn) co_return std::move(conn).take_error();
  {
    std::lock_guard lock(pool->mu_);
    pool->size_ = 1;
    pool->idle_.push_back(std::move(*conn));
  }
  co_return pool;
}

ConnectionPool::~ConnectionPool() {
  // Leases keep the pool alive, so nothing is in use here: close what is idle.
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    idle.swap(idle_);
  }
}

size_t ConnectionPool::size() const {
  std::lock_guard lock(mu_);
  return size_;
}

size_t ConnectionPool::waiting_count() const {
  std::lock_guard lock(mu_);
  size_t waiting = 0;
  for (const auto& w : waiters_) waiting += w->done ? 0 : 1;
  return waiting;
}

size_t ConnectionPool::idle_count() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

bool ConnectionPool::expired(const Connection& conn, Connection::Clock::time_point now) const {
  return !conn.alive() || now - conn.last_used() >= options_.idle_timeout ||
         now - conn.created() >= options_.max_lifetime;
}

void ConnectionPool::prune_locked(std::vector<std::unique_ptr<Connection>>& dropped) {
  auto now = options_.clock();
  for (auto it = idle_.begin(); it != idle_.end();) {
    if (expired(**it, now)) {
      dropped.push_back(std::move(*it));
      it = idle_.erase(it);
      --size_;
    } else {
      ++it;
    }
  }
}

asio::awaitable<Result<PoolLease>> ConnectionPool::acquire() {
  std::vector<std::unique_ptr<Connection>> dropped;  // closed after the lock is released
  bool open_new = false;
  {
    std::lock_guard lock(mu_);
    if (closed_) co_return make_error(kPoolClosed);
    // The upkeep runs here, on demand: idle connections past their limits go.
    prune_locked(dropped);
    if (waiters_.empty()) {
      if (!idle_.empty()) {
        // An idle connection is checked (its worker is alive) before it is handed out.
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        conn->touch(options_.clock());
        co_return PoolLease(shared_from_this(), std::move(conn));
      }
      if (size_ < options_.max_connections) {
        ++size_;
        open_new = true;
      }
    }
  }
  dropped.clear();

  if (open_new) {
    auto opening = open_connection(executor_, file_, options_);
    auto conn = co_await std::move(opening);
    if (!conn) {
      std::lock_guard lock(mu_);
      --size_;
      serve_waiters_locked();
      co_return std::move(conn).take_error();
    }
    co_return PoolLease(shared_from_this(), std::move(*conn));
  }

  // Wait in line until a connection comes back, a slot frees or time runs out.
  auto waiter = std::make_shared<Waiter>(executor_);
  auto self = shared_from_this();
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<PoolLease>)>(
      [self, waiter](auto handler) {
        // Copies on this stack: once the waiter is served (even from here), its
        // coroutine may resume on another thread and free this function object.
        auto pool = self;
        auto me = waiter;
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto executor = asio::get_associated_executor(*shared);
        me->deliver = [shared, executor](Result<PoolLease> result) {
          asio::post(executor, [shared, result = std::make_shared<Result<PoolLease>>(std::move(result))]() mutable {
            (*shared)(std::move(*result));
          });
        };
        std::vector<std::unique_ptr<Connection>> dropped;  // closed after the lock is released
        std::lock_guard lock(pool->mu_);
        if (pool->closed_) {
          me->done = true;
          me->deliver(make_error(kPoolClosed));
          return;
        }
        pool->waiters_.push_back(me);
        // The lock was released since this caller found no connection: one
        // given back meanwhile went idle, and is this caller's now (or of one
        // ahead of it in the line).
        pool->prune_locked(dropped);
        pool->hand_idle_to_waiters_locked();
        if (!me->done) {
          me->timer.expires_after(pool->options_.acquire_timeout);
          std::weak_ptr<ConnectionPool> weak = pool;
          me->timer.async_wait([weak, waiter = me](const asio::error_code& ec) {
            if (ec) return;  // cancelled: served meanwhile
            auto pool = weak.lock();
            if (!pool) return;
            std::lock_guard lock(pool->mu_);
            if (waiter->done) return;
            waiter->done = true;
            std::erase(pool->waiters_, waiter);
            waiter->deliver(make_error(kPoolTimedOut, ErrorKind::Busy));
          });
        }
        pool->serve_waiters_locked();
      },
      asio::use_awaitable);
  co_return co_await std::move(waiting);
}

std::optional<PoolLease> ConnectionPool::try_acquire() {
  std::lock_guard lock(mu_);
  if (closed_ || !waiters_.empty() || idle_.empty()) return std::nullopt;
  // An expired one is left for acquire(), whose upkeep closes it off this thread.
  auto now = options_.clock();
  if (expired(*idle_.back(), now)) return std::nullopt;
  auto conn = std::move(idle_.back());
  idle_.pop_back();
  conn->touch(now);
  return PoolLease(shared_from_this(), std::move(conn));
}

void ConnectionPool::release(std::unique_ptr<Connection> conn, bool close_here) {
  std::vector<std::unique_ptr<Connection>> dropped;
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mu_);
    auto now = options_.clock();
    conn->touch(now);
    if (closed_ || expired(*conn, now)) {
      if (!close_here || conn->on_worker_thread()) {
        // Given back by its own worker (which answered the call itself),
        // closing it would join that thread: a runtime thread does it.
        auto moved = std::make_shared<std::unique_ptr<Connection>>(std::move(conn));
        asio::post(executor_, [self = shared_from_this(), moved] { self->release(std::move(*moved)); });
        return;
      }
      dropped.push_back(std::move(conn));
      --size_;
      if (closed_) {
        finish_close_locked(ready);
      } else {
        serve_waiters_locked();
      }
    } else if (auto waiter = next_waiter_locked()) {
      waiter->deliver(PoolLease(shared_from_this(), std::move(conn)));
    } else {
      idle_.push_back(std::move(conn));
    }
  }
  // Connections close (their worker threads end) outside the lock.
  dropped.clear();
  for (auto& r : ready) r();
}

void ConnectionPool::serve_waiters_locked() {
  size_t waiting = 0;
  for (const auto& w : waiters_) waiting += w->done ? 0 : 1;
  if (waiting == 0 || closed_ || size_ >= options_.max_connections) return;
  ++size_;
  asio::co_spawn(executor_, open_for_waiter(shared_from_this()), asio::detached);
}

void ConnectionPool::hand_idle_to_waiters_locked() {
  while (!idle_.empty()) {
    auto waiter = next_waiter_locked();
    if (!waiter) return;
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    conn->touch(options_.clock());
    waiter->deliver(PoolLease(shared_from_this(), std::move(conn)));
  }
}

std::shared_ptr<ConnectionPool::Waiter> ConnectionPool::next_waiter_locked() {
  while (!waiters_.empty()) {
    auto waiter = waiters_.front();
    waiters_.pop_front();
    if (waiter->done) continue;
    waiter->done = true;
    waiter->timer.cancel();
    return waiter;
  }
  return nullptr;
}

asio::awaitable<void> ConnectionPool::open_for_waiter(std::shared_ptr<ConnectionPool> pool) {
  auto opening = open_connection(pool->executor_, pool->file_, pool->options_);
  auto conn = co_await std::move(opening);
  if (conn) {
    // release() hands it to the first waiter, or keeps it idle (or closes it once closed).
    pool->release(std::move(*conn));
    co_return;
  }
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(pool->mu_);
    --pool->size_;
    // Hand the failure to the first in line rather than let it wait out the time-out.
    if (auto waiter = pool->next_waiter_locked()) waiter->deliver(std::move(conn).take_error());
    if (pool->closed_) pool->finish_close_locked(ready);
  }
  for (auto& r : ready) r();
}

void ConnectionPool::finish_close_locked(std::vector<std::function<void()>>& ready) {
  if (size_ != 0) return;
  for (auto& w : close_waiters_) ready.push_back(std::move(w));
  close_waiters_.clear();
}

asio::awaitable<void> ConnectionPool::close() {
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    while (auto waiter = next_waiter_locked()) waiter->deliver(make_error(kPoolClosed));
    idle.swap(idle_);
    size_ -= idle.size();
  }
  idle.clear();  // ends their worker threads

  auto self = shared_from_this();
  auto closing = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [self](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto executor = asio::get_associated_executor(*shared);
        auto resume = [shared, executor] { asio::post(executor, [shared] { (*shared)(); }); };
        std::unique_lock lock(self->mu_);
        if (self->size_ == 0) {
          lock.unlock();
          resume();
          return;
        }
        self->close_waiters_.push_back(resume);
      },
      asio::use_awaitable);
  co_await std::move(closing);
}

}  // namespace pell

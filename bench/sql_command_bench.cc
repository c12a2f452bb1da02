// Cost of the `sql` command path (arguments decoded, statement run on a pooled
// connection, answer encoded) beside a single-threaded loop doing the
// same decoding, the same prepared statements and the same encoding directly
// on one connection. Both start from the request body text and end with the
// answer text. Goal: the command path at most 1.5 times the direct loop.
//
// Usage: sql_command_bench [count] [insert|select]   (both kinds by default)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/sql/migrations.h"
#include "host/sql/query.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"

using namespace pell;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 250;

std::string insert_body(int i) {
  return Json{{"db", "sqlite:pell.db"},
              {"query", "INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, $3, $4, $5)"},
              {"values", {"t" + std::to_string(i), "标题 " + std::to_string(i), 0, 20260101 + i % 28, i}}}
      .dump();
}

std::string select_body(int i) {
  return Json{{"db", "sqlite:pell.db"},
              {"query", "SELECT * FROM todos WHERE id = $1"},
              {"values", {"t" + std::to_string(i)}}}
      .dump();
}

double us_per_op(Clock::duration d, int count) {
  return std::chrono::duration<double, std::micro>(d).count() / count;
}

// The direct loop: one connection, this thread, same rules, ids [first, last).
Clock::duration direct(SqliteDb& db, int first, int last, bool insert, size_t& bytes) {
  auto started = Clock::now();
  for (int i = first; i < last; ++i) {
    Json args = Json::parse(insert ? insert_body(i) : select_body(i));
    auto query = args.at("query").get<std::string>();
    auto values = args.at("values").get<std::vector<Json>>();
    std::string answer;
    if (insert) {
      auto done = execute_query(db, query, values);
      answer = done ? Json::array({done->rows_affected, done->last_insert_id}).dump() : done.error();
    } else {
      auto rows = select_query(db, query, values);
      answer = rows ? rows->dump() : rows.error();
    }
    bytes += answer.size();
  }
  return Clock::now() - started;
}

// The answer's text, handed over from whichever thread answers. Lighter than a
// promise (no shared state to allocate), so the figures show the command path.
class AnswerText {
 public:
  void set(std::string text) {
    {
      std::lock_guard lock(mu_);
      text_ = std::move(text);
      done_ = true;
    }
    cv_.notify_one();
  }
  std::string wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return done_; });
    return std::move(text_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;  // guarded by mu_
  std::string text_;   // guarded by mu_
};

// The command path, one call at a time (as a page that awaits each answer),
// or `clients` callers side by side, ids [first, last).
Clock::duration command_path(App& app, int first, int last, bool insert, int clients, size_t& bytes) {
  std::atomic<size_t> total{0};
  auto client = [&](int start, int step) {
    for (int i = start; i < last; i += step) {
      Json args = Json::parse(insert ? insert_body(i) : select_body(i));
      AnswerText answered;
      app.invoke(CommandCall("sql", insert ? "execute" : "select", std::move(args), {"main", "main", true},
                             [&answered](Answer a) { answered.set(a ? a->dump() : a.error()); }));
      total += answered.wait().size();
    }
  };
  auto started = Clock::now();
  if (clients == 1) {
    client(first, 1);  // on this thread, like the direct loop: no thread to start and wake
  } else {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) threads.emplace_back(client, first + c, clients);
    for (auto& t : threads) t.join();
  }
  bytes += total;
  return Clock::now() - started;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string only = argc > 2 ? argv[2] : "";
  fs::path root = fs::temp_directory_path() / ("pell-sql-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "direct");
  fs::create_directories(root / "app");

  HeadlessShell shell;
  AppConfig config;
  config.identifier = "com.norvak.pell";
  config.sql_settings = Json{{"preload", {"sqlite:pell.db"}}};
  App app(config, {"pell"}, &shell);
  SqlPluginOptions options;
  fs::path app_dir = root / "app";
  options.data_dir = [app_dir](App&) -> Result<fs::path> { return app_dir; };
  app.register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}, options));
  if (Status built = app.build(); !built.ok()) {
    std::fprintf(stderr, "%s\n", built.error().c_str());
    return 1;
  }
  // The direct loop gets a file just like it: same schema, same journal mode.
  auto db = SqliteDb::open(root / "direct" / "pell.db", true);
  if (!db || !(*db)->exec("PRAGMA journal_mode = WAL").ok() || !run_migrations(pell_migrations(), **db).ok() ||
      !(*db)->exec("PRAGMA foreign_keys = ON").ok()) {
    std::fprintf(stderr, "could not prepare the direct database\n");
    return 1;
  }
  (*db)->set_busy_timeout(5000);

  size_t bytes = 0;
  std::printf("%d operations each, microseconds per operation; direct and command blocks of %d take turns\n", count,
              kBlock);
  std::printf("%-8s %12s %12s %8s %6s %18s\n", "", "direct", "command", "ratio", "goal", "command, 7 callers");
  for (bool insert : {true, false}) {
    if (!only.empty() && only != (insert ? "insert" : "select")) continue;
    // Blocks take turns, so load on the machine falls on both sides alike.
    Clock::duration d{}, c{};
    for (int first = 0; first < count; first += kBlock) {
      int last = std::min(count, first + kBlock);
      d += direct(**db, first, last, insert, bytes);
      c += command_path(app, first, last, insert, 1, bytes);
    }
    double direct_us = us_per_op(d, count), command_us = us_per_op(c, count);
    // The parallel run inserts fresh ids, and selects the same ones again.
    int offset = insert ? count : 0;
    auto p = command_path(app, offset, offset + count, insert, 7, bytes);
    std::printf("%-8s %12.2f %12.2f %8.2f %6s %18.2f\n", insert ? "insert" : "select", direct_us, command_us,
                command_us / direct_us, "1.50", us_per_op(p, count));
  }
  std::printf("(answers: %zu bytes)\n", bytes);
  app.run_event(RunEvent::Exit);
  fs::remove_all(root);
  return 0;
}

// An app with the `sql` plugin on a temporary data directory, without a display.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"

namespace pell::sql_testing {
namespace fs = std::filesystem;

inline fs::path fresh_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("pell-sql-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

struct SqlApp {
  explicit SqlApp(fs::path data_dir, PoolOptions pool = {}, Json sql_settings = Json{{"preload", {"sqlite:pell.db"}}},
                  MigrationRegistry migrations = {{"sqlite:pell.db", pell_migrations()}})
      : dir(std::move(data_dir)) {
    AppConfig config;
    config.identifier = "com.norvak.pell";
    config.sql_settings = std::move(sql_settings);
    app = std::make_unique<App>(config, std::vector<std::string>{"pell"}, &shell);
    SqlPluginOptions options;
    options.pool = pool;
    fs::path fixed = dir;
    options.data_dir = [fixed](App&) -> Result<fs::path> { return fixed; };
    app->register_plugin(make_sql_plugin(std::move(migrations), options));
    built = app->build();
  }
  ~SqlApp() {
    if (app) app->run_event(RunEvent::Exit);
  }

  Answer call(const std::string& command, Json args, const std::string& window = "main") {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    app->invoke(CommandCall("sql", command, std::move(args), {window, window, true},
                            [&promise](Answer a) { promise.set_value(std::move(a)); }));
    return future.get();
  }
  Answer execute(const std::string& query, Json values = Json::array(), const std::string& db = "sqlite:pell.db") {
    return call("execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  Answer select(const std::string& query, Json values = Json::array(), const std::string& db = "sqlite:pell.db") {
    return call("select", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  std::shared_ptr<SqlService> service() { return app->state<SqlService>(); }

  fs::path dir;
  HeadlessShell shell;
  std::unique_ptr<App> app;
  Status built;
};

// The answer as text: the JSON value, or "error: " and the failure text.
inline std::string text_of(const Answer& answer) {
  return answer.ok() ? answer.value().dump() : "error: " + answer.error();
}

}  // namespace pell::sql_testing

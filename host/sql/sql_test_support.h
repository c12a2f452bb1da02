// The `sql` plugin as the tests run it: on a data directory the test chooses,
// in a host of the program's own configuration.
#pragma once

#include <filesystem>
#include <memory>

#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "host/sql/sqlite.h"
#include "host/testing/test_host.h"

namespace pell::sql_testing {
namespace fs = std::filesystem;
using harness::fresh_temp_dir;
using harness::text_of;

// The `sql` plugin with `data_dir` in place of the resolved data directory.
inline std::unique_ptr<Plugin> sql_plugin_on(const fs::path& data_dir, PoolOptions pool = {},
                                             MigrationRegistry migrations = {{"sqlite:pell.db", pell_migrations()}}) {
  SqlPluginOptions options;
  options.pool = pool;
  options.data_dir = [data_dir](App&) -> Result<fs::path> { return data_dir; };
  return make_sql_plugin(std::move(migrations), options);
}

// The arguments of `execute` and `select`.
inline Json statement_args(const std::string& query, Json values, const std::string& db = "sqlite:pell.db") {
  return {{"db", db}, {"query", query}, {"values", std::move(values)}};
}

// A built host with the `sql` plugin on `data_dir`; `sql_settings` replaces the
// configuration's preload settings.
struct SqlApp : harness::TestHost {
  explicit SqlApp(fs::path data_dir, PoolOptions pool = {}, Json sql_settings = generate_app_context().sql_settings,
                  MigrationRegistry migrations = {{"sqlite:pell.db", pell_migrations()}})
      : TestHost(config_with(std::move(sql_settings))), dir(std::move(data_dir)) {
    add(sql_plugin_on(dir, pool, std::move(migrations)));
    built = build();
  }

  Answer call(const std::string& command, Json args, const std::string& window = "main") {
    return TestHost::call("sql", command, std::move(args), window);
  }
  Answer execute(const std::string& query, Json values = Json::array(), const std::string& db = "sqlite:pell.db") {
    return call("execute", statement_args(query, std::move(values), db));
  }
  Answer select(const std::string& query, Json values = Json::array(), const std::string& db = "sqlite:pell.db") {
    return call("select", statement_args(query, std::move(values), db));
  }
  std::shared_ptr<SqlService> service() { return app->state<SqlService>(); }

  fs::path dir;
  Status built;

 private:
  static AppConfig config_with(Json sql_settings) {
    AppConfig config = generate_app_context();
    config.sql_settings = std::move(sql_settings);
    return config;
  }
};

}  // namespace pell::sql_testing

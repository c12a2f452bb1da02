// A "device" for the synchronisation's tests and benchmarks: an app with the
// `sql` and `sync-data` plugins on a data directory of its own, without a
// display. Its settings.json lies under XDG_CONFIG_HOME, in a folder named by
// the identifier. Commands are answered on the app's runtime; the calls here
// wait for the answer.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "host/core/app.h"
#include "host/core/headless_shell.h"
#include "host/datadir/data_dir.h"
#include "host/sql/migrations.h"
#include "host/sql/sql_service.h"
#include "sync/sync_plugin.h"

namespace pell::sync_testing {

class SyncDevice {
 public:
  SyncDevice(const std::filesystem::path& data_dir, const std::string& identifier) : data_dir(data_dir) {
    std::filesystem::create_directories(data_dir);
    AppConfig config;
    config.identifier = identifier;
    config.sql_settings = Json{{"preload", {"sqlite:pell.db"}}};
    app = std::make_unique<App>(config, std::vector<std::string>{"pell"}, &shell);
    auto store = open_settings_store(*app);
    if (!store) {
      built = make_error(store.error());
      return;
    }
    (*store)->set(kDataDirKey, data_dir.string());
    SqlPluginOptions options;
    std::filesystem::path fixed = data_dir;
    options.data_dir = [fixed](App&) -> Result<std::filesystem::path> { return fixed; };
    app->register_plugin(make_sql_plugin({{"sqlite:pell.db", pell_migrations()}}, options));
    app->register_plugin(make_sync_data_plugin());
    built = app->build();
  }
  ~SyncDevice() { app->run_event(RunEvent::Exit); }
  SyncDevice(const SyncDevice&) = delete;
  SyncDevice& operator=(const SyncDevice&) = delete;

  Answer call(const std::string& plugin, const std::string& command, Json args, const std::string& window = "main") {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    app->invoke(CommandCall(plugin, command, std::move(args), {window, window, true},
                            [&promise](Answer a) { promise.set_value(std::move(a)); }));
    return future.get();
  }
  Answer sync(Json options) { return call("sync-data", "start_sync", Json{{"options", std::move(options)}}); }
  Answer execute(const std::string& query, Json values = Json::array()) {
    return call("sql", "execute", {{"db", "sqlite:pell.db"}, {"query", query}, {"values", std::move(values)}});
  }
  Answer select(const std::string& query, Json values = Json::array()) {
    return call("sql", "select", {{"db", "sqlite:pell.db"}, {"query", query}, {"values", std::move(values)}});
  }
  std::filesystem::path database() const { return data_dir / "pell.db"; }
  std::filesystem::path metadata() const { return data_dir / "sync_metadata.json"; }

  std::filesystem::path data_dir;
  HeadlessShell shell;
  std::unique_ptr<App> app;
  Status built;
};

}  // namespace pell::sync_testing

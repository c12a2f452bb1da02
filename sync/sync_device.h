// A "device" for the synchronisation's tests and benchmarks: a test host with
// the `sql` and `sync-data` plugins on a data directory of its own, without a
// display. Its settings.json lies under XDG_CONFIG_HOME, in a folder named by
// the identifier. Commands are answered on the app's runtime; the calls here
// wait for the answer.
#pragma once

#include <filesystem>
#include <string>

#include "host/datadir/data_dir.h"
#include "host/sql/sql_test_support.h"
#include "host/testing/test_host.h"
#include "sync/sync_plugin.h"

namespace pell::sync_testing {

class SyncDevice : public harness::TestHost {
 public:
  SyncDevice(const std::filesystem::path& data_dir, const std::string& identifier)
      : TestHost(config_named(identifier)), data_dir(data_dir) {
    std::filesystem::create_directories(data_dir);
    auto store = open_settings_store(*app);
    if (!store) {
      built = make_error(store.error());
      return;
    }
    (*store)->set(kDataDirKey, data_dir.string());
    add(sql_testing::sql_plugin_on(data_dir));
    add(make_sync_data_plugin());
    built = build();
  }

  Answer sync(Json options) { return call("sync-data", "start_sync", Json{{"options", std::move(options)}}); }
  Answer execute(const std::string& query, Json values = Json::array()) {
    return call("sql", "execute", sql_testing::statement_args(query, std::move(values)));
  }
  Answer select(const std::string& query, Json values = Json::array()) {
    return call("sql", "select", sql_testing::statement_args(query, std::move(values)));
  }
  std::filesystem::path database() const { return data_dir / "pell.db"; }
  std::filesystem::path metadata() const { return data_dir / "sync_metadata.json"; }

  std::filesystem::path data_dir;
  Status built;

 private:
  static AppConfig config_named(const std::string& identifier) {
    AppConfig config = generate_app_context();
    config.identifier = identifier;
    return config;
  }
};

}  // namespace pell::sync_testing

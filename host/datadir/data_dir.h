// The data directory: the folder that holds pell.db and sync_metadata.json.
// Decided at every start from `dataDir` in settings.json, the executable's
// folder and the application config directory; recorded back into settings.json.
// No state of its own: every call reads the store and the file system afresh.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/core/result.h"
#include "host/store/store.h"

namespace pell {

class App;

inline constexpr char kSettingsStoreFile[] = "settings.json";
inline constexpr char kDataDirKey[] = "dataDir";
inline constexpr char kDatabaseFile[] = "pell.db";
inline constexpr char kSyncMetadataFile[] = "sync_metadata.json";
// The URL under which the SQL service opens kDatabaseFile of the data directory.
inline constexpr char kDatabaseUrl[] = "sqlite:pell.db";

// The open store of settings.json (auto-save 100 ms after the last change),
// shared with the page; a `dataDir` that is not a text makes the file damaged.
// Error: the store's text. Any thread.
Result<std::shared_ptr<Store>> open_settings_store(App& app);

// The data directory (see the rules in data_dir.cc). Prints the
// "[Init] executable dir: " line when `dataDir` holds no text. Writes nothing
// else. Any thread.
Result<std::filesystem::path> resolve_data_dir(App& app);
// The same with the executable's folder given (std::nullopt: not determinable).
Result<std::filesystem::path> resolve_data_dir(App& app, const std::optional<std::filesystem::path>& executable_dir);

// The start-up step: resolves; a recorded folder that is not there is asked
// about (retry, start an empty database there, or quit: the start then ends
// quietly), a folder of a first start is created 0700; takes the lock of the
// folder (another running copy holding it fails the start); stores `dataDir`
// and saves settings.json at once; prints "[Init] data dir: ". A damaged
// settings.json (set aside by the store) is told in a notice box.
// Main thread, from the `sql` set-up hook.
Result<std::filesystem::path> init_data_dir(App& app);
Result<std::filesystem::path> init_data_dir(App& app, const std::optional<std::filesystem::path>& executable_dir);

// Records `dir` under `dataDir` and saves settings.json at once (one rename:
// a kill leaves the old file or the new one). A failed save puts the former
// value back, so the store never names a folder the file does not. Any thread.
Status record_data_dir(App& app, const std::string& dir);

// `name` in the data directory, the folder created with its parents. Any thread.
Result<std::filesystem::path> data_file_path(App& app, const std::string& name);

// The folder of the running executable, when it can be determined.
std::optional<std::filesystem::path> executable_dir();

// A path as a text literal: in double quotes, backslash and quote escaped,
// control characters as escape sequences.
std::string escaped_path(const std::filesystem::path& path);

}  // namespace pell

// The key-value store: one JSON object per file, one store per file in the
// process, shared by the host (this C++ API) and the page (the `store` commands).
//
// Page commands ("plugin:store|NAME", JSON arguments -> JSON answer):
//   load      {path, options?: {autoSave?: bool | ms, defaults?: object}} -> rid (number)
//             Opens the file (or returns the open one; options only count for
//             the first opening). `path` is relative to the application config
//             directory; absolute paths and ".." segments are refused.
//   get_store {path}              -> rid, or null when the file is not open
//   get       {rid, key}          -> [value, exists]  (value is null when !exists)
//   set       {rid, key, value}   -> null
//   has       {rid, key}          -> bool
//   delete    {rid, key}          -> bool (whether the key was there)
//   clear     {rid}               -> null  (no keys at all)
//   reset     {rid}               -> null  (back to the defaults of the first load)
//   keys      {rid}               -> [key, ...]           (ascending byte order)
//   values    {rid}               -> [value, ...]         (in key order)
//   entries   {rid}               -> [[key, value], ...]  (in key order)
//   length    {rid}               -> number
//   reload    {rid}               -> null  (re-reads the file, dropping unsaved changes)
//   save      {rid}               -> null  (writes the file now)
// `value` may be any JSON value, null included. An unknown rid fails with
// "store not found: <rid>". load, get_store, save and reload touch the file and
// answer from the blocking pool; the others answer at once, in arrival order.
//
// Files are written whole: the JSON object, keys in ascending byte order at every
// level, goes to a temporary file beside the target (0600, made exclusively
// under a random name, no link followed), which is then renamed over it; the
// same text then goes to the good copy "<name>.good" beside it.
// A file that exists but cannot be read, is no regular file (a link, a FIFO:
// never waited on), is longer than kStoreFileLimit, is not a JSON object or
// fails the options' check is damaged: it is renamed aside ("<name>.damaged-<UTC time>",
// never over anything) and the store opens with the good copy, else (a
// damaged good copy set aside in turn) with the defaults, recording what
// happened (Store::recovery). When it cannot be set
// aside, the opening fails with its text and no store exists to save over it.
// With auto-save, a change is saved 100 ms (or the given delay) after the last
// change; every changed store is also saved on the exit run-event.
#pragma once

#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/core/json.h"
#include "host/core/plugin.h"
#include "host/core/result.h"

namespace pell {

class App;
class Runtime;

inline constexpr std::chrono::milliseconds kDefaultStoreAutoSave{100};

inline constexpr char kStoreGoodCopySuffix[] = ".good";

// A store file longer than this is damaged: settings are a few keys, and a
// file that size is no store of ours.
inline constexpr size_t kStoreFileLimit = 4 << 20;

struct StoreOptions {
  // No value: no automatic saving.
  std::optional<std::chrono::milliseconds> auto_save = kDefaultStoreAutoSave;
  SortedJson defaults = SortedJson::object();
  // Why a file's object cannot be used (a key of the wrong type), or nothing.
  std::function<std::optional<std::string>(const SortedJson&)> check;
};

// A damaged store file met at opening.
struct StoreRecovery {
  std::filesystem::path damaged;    // the store's file
  std::filesystem::path set_aside;  // where the damaged file now is
  std::string reason;               // why it could not be used
  bool from_good_copy = false;      // the good copy was used (else the defaults)
};

// One open store file. All methods are thread-safe (values guarded by one mutex;
// file writes serialised by another, taken before it).
class Store : public std::enable_shared_from_this<Store> {
 public:
  // Reads `path` (a missing file gives the defaults). `runtime` runs the delayed
  // saves; it may be null when no auto-save is wanted.
  static Result<std::shared_ptr<Store>> open(std::filesystem::path path, StoreOptions options, Runtime* runtime);

  const std::filesystem::path& path() const { return path_; }
  // Set when the file was damaged at opening; fixed for the store's life.
  const std::optional<StoreRecovery>& recovery() const;

  std::optional<SortedJson> get(const std::string& key) const;
  void set(const std::string& key, SortedJson value);
  bool has(const std::string& key) const;
  bool erase(const std::string& key);
  void clear();
  void reset();
  SortedJson values() const;  // the whole object
  size_t length() const;

  // Writes the file now (parent folders created). Error: the file system's text.
  Status save();
  // Saves only when something changed since the last save.
  Status save_if_dirty();
  // Re-reads the file; on failure the values stay as they were.
  Status reload();

 private:
  Store(std::filesystem::path path, StoreOptions options, Runtime* runtime, SortedJson values);
  void changed();  // with mu_ held: marks dirty and arms the delayed save
  Status save_locked();  // with save_mu_ held

  const std::filesystem::path path_;
  const StoreOptions options_;
  Runtime* const runtime_;

  std::mutex save_mu_;  // serialises file writes; taken before mu_
  mutable std::mutex mu_;
  SortedJson values_;       // guarded by mu_
  uint64_t generation_ = 0;  // guarded by mu_; counts changes
  uint64_t saved_generation_ = 0;  // guarded by mu_
  std::optional<StoreRecovery> recovery_;  // set before the store is shared
};

// Process-wide registry of open stores and their resource ids (app state).
class StoreRegistry {
 public:
  // Resolves `relative` below the application config directory and returns the
  // open store of that file, opening it with `options` when it is not open.
  Result<std::shared_ptr<Store>> open(App& app, const std::string& relative, const StoreOptions& options);
  // The resource id of an open store (given out on the first request).
  uint64_t rid_of(const std::shared_ptr<Store>& store);
  std::shared_ptr<Store> by_rid(uint64_t rid) const;
  std::shared_ptr<Store> find(App& app, const std::string& relative) const;
  // Saves every store that changed; failures are printed to standard error.
  void save_all();

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<uint64_t, std::shared_ptr<Store>>> stores_;  // guarded by mu_
  uint64_t next_rid_ = 1;                                            // guarded by mu_
};

// A path the page gave, checked and joined below `base`: relative, no "..".
Result<std::filesystem::path> store_file_path(const std::filesystem::path& base, const std::string& relative);

// The registry of `app` (created on first use).
std::shared_ptr<StoreRegistry> store_registry(App& app);

// Opens (or finds) a store file for the host itself, sharing it with the page.
Result<std::shared_ptr<Store>> store_open(App& app, const std::string& relative, const StoreOptions& options = {});

// The `store` plugin: the commands above, and saving every store at exit.
std::unique_ptr<Plugin> make_store_plugin();

}  // namespace pell

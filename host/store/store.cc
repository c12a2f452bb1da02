#include "store.h"

#include "host/core/console.h"
#include "host/core/app.h"
#include "host/core/private_files.h"
#include "host/core/regular_file.h"
#include "host/core/runtime.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// The file's object, the defaults when there is no file, or why it cannot be used.
Result<SortedJson> read_store_file(const fs::path& path, const SortedJson& defaults) {
  auto text = read_regular_file(path, kStoreFileLimit);
  if (!text && text.error_kind() == ErrorKind::NotFound) return defaults;
  if (!text) return make_error("failed to read store file " + quoted(path) + ": " + text.error());
  SortedJson values;
  try {
    values = SortedJson::parse(*text);
  } catch (const std::exception& e) {
    return make_error("failed to parse store file " + quoted(path) + ": " + e.what());
  }
  if (!values.is_object()) return make_error("store file " + quoted(path) + " does not hold a JSON object");
  return values;
}

// Writes the file whole through a private temporary file (see private_files.h):
// a reader, or a crash, sees either the old file or the new one.
Status replace_file(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) {
    Status made = create_private_folders(path.parent_path());
    if (!made) return make_error("failed to create folder " + quoted(path.parent_path()) + ": " + made.error());
  }
  Status written = write_private_file(path, text);
  if (!written) return make_error("failed to write store file " + quoted(path) + ": " + written.error());
  return {};
}

fs::path good_copy_path(const fs::path& path) { return fs::path(path.string() + kStoreGoodCopySuffix); }

Result<fs::path> set_aside(const fs::path& path) {
  auto aside = set_aside_damaged(path);
  if (!aside) return make_error("failed to set aside store file " + quoted(path) + ": " + aside.error());
  return aside;
}

// What a store opens with: the file's object; when the file is damaged, the
// file set aside and the good copy (or the defaults) in its place.
struct Opened {
  SortedJson values;
  std::optional<StoreRecovery> recovery;
};

Result<SortedJson> read_checked(const fs::path& path, const StoreOptions& options) {
  auto values = read_store_file(path, options.defaults);
  if (!values || !options.check) return values;
  if (auto fault = options.check(*values)) {
    return make_error("store file " + quoted(path) + " cannot be used: " + *fault);
  }
  return values;
}

Result<Opened> open_store_file(const fs::path& path, const StoreOptions& options) {
  auto values = read_checked(path, options);
  if (values) return Opened{std::move(values).value(), std::nullopt};
  // Nothing may save over a file that could not be read: it goes aside first,
  // and when it cannot, the opening fails and no store exists.
  auto aside = set_aside(path);
  if (!aside) return make_error(values.error() + "; " + aside.error());
  StoreRecovery recovery{path, *aside, values.error(), false};
  std::error_code ec;
  fs::path good = good_copy_path(path);
  if (fs::exists(fs::symlink_status(good, ec))) {
    if (auto copy = read_checked(good, options)) {
      recovery.from_good_copy = true;
      return Opened{std::move(copy).value(), std::move(recovery)};
    }
    // A damaged good copy goes aside as well (a folder at its name could
    // never be saved over); failing that, the next save tries to replace it.
    (void)set_aside(good);
  }
  return Opened{options.defaults, std::move(recovery)};
}

}  // namespace

Result<std::shared_ptr<Store>> Store::open(fs::path path, StoreOptions options, Runtime* runtime) {
  auto opened = open_store_file(path, options);
  if (!opened) return std::move(opened).take_error();
  // A file from before this user's files were kept private.
  (void)make_private(path);
  (void)make_private(good_copy_path(path));
  if (path.has_parent_path()) (void)make_private(path.parent_path());
  auto store = std::shared_ptr<Store>(new Store(std::move(path), std::move(options), runtime, std::move(opened->values)));
  store->recovery_ = std::move(opened->recovery);
  return store;
}

Store::Store(fs::path path, StoreOptions options, Runtime* runtime, SortedJson values)
    : path_(std::move(path)), options_(std::move(options)), runtime_(runtime), values_(std::move(values)) {}

const std::optional<StoreRecovery>& Store::recovery() const { return recovery_; }

std::optional<SortedJson> Store::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void Store::set(const std::string& key, SortedJson value) {
  std::lock_guard lock(mu_);
  values_[key] = std::move(value);
  changed();
}

bool Store::has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return values_.contains(key);
}

bool Store::erase(const std::string& key) {
  std::lock_guard lock(mu_);
  bool existed = values_.erase(key) > 0;
  if (existed) changed();
  return existed;
}

void Store::clear() {
  std::lock_guard lock(mu_);
  values_ = SortedJson::object();
  changed();
}

void Store::reset() {
  std::lock_guard lock(mu_);
  values_ = options_.defaults;
  changed();
}

SortedJson Store::values() const {
  std::lock_guard lock(mu_);
  return values_;
}

size_t Store::length() const {
  std::lock_guard lock(mu_);
  return values_.size();
}

void Store::changed() {
  ++generation_;
  if (!options_.auto_save || runtime_ == nullptr) return;
  // One timer per change; only the one armed by the latest change saves. The
  // timer owns itself through its handler, so none outlives the runtime.
  auto timer = std::make_shared<asio::steady_timer>(runtime_->io(), *options_.auto_save);
  std::weak_ptr<Store> weak = weak_from_this();
  uint64_t armed_at = generation_;
  timer->async_wait([timer, weak, armed_at](const std::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    {
      std::lock_guard lock(self->mu_);
      if (self->generation_ != armed_at) return;
    }
    self->runtime_->spawn_blocking([self] {
      Status saved = self->save_if_dirty();
      // Nobody waits for a delayed save; the next change or the exit tries again.
      if (!saved) stderr_line(saved.error());
    });
  });
}

Status Store::save() {
  std::lock_guard save_lock(save_mu_);
  return save_locked();
}

Status Store::save_if_dirty() {
  // Asked under the write lock: a save that was running when this one was
  // asked for may have written the latest change already.
  std::lock_guard save_lock(save_mu_);
  {
    std::lock_guard lock(mu_);
    if (generation_ == saved_generation_) return {};
  }
  return save_locked();
}

Status Store::save_locked() {
  std::string text;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    text = values_.dump(2, ' ', false, SortedJson::error_handler_t::replace);
    generation = generation_;
  }
  Status written = replace_file(path_, text);
  if (!written) return written;
  // The good copy follows the file; should it fail, the file itself is saved
  // and the former good copy is still a whole one.
  Status copied = replace_file(good_copy_path(path_), text);
  if (!copied) stderr_line(copied.error());
  std::lock_guard lock(mu_);
  saved_generation_ = std::max(saved_generation_, generation);
  return {};
}

Status Store::reload() {
  std::lock_guard save_lock(save_mu_);
  auto values = read_checked(path_, options_);
  if (!values) return make_error(values.error());
  std::lock_guard lock(mu_);
  values_ = std::move(values).value();
  saved_generation_ = generation_;
  return {};
}

Result<fs::path> store_file_path(const fs::path& base, const std::string& relative) {
  fs::path path(relative);
  if (relative.empty() || !path.has_filename()) return make_error("invalid store path: " + quoted(path));
  if (path.is_absolute() || path.has_root_path()) {
    return make_error("store path must be relative to the application config directory: " + quoted(path));
  }
  for (const auto& part : path) {
    if (part == "..") return make_error("store path must not leave the application config directory: " + quoted(path));
  }
  return (base / path).lexically_normal();
}

Result<std::shared_ptr<Store>> StoreRegistry::open(App& app, const std::string& relative,
                                                   const StoreOptions& options) {
  auto base = app.app_data_dir();
  if (!base) return std::move(base).take_error();
  auto path = store_file_path(*base, relative);
  if (!path) return std::move(path).take_error();
  // The read happens under the lock, so two first openings make one store.
  std::lock_guard lock(mu_);
  for (const auto& [rid, store] : stores_) {
    if (store->path() == *path) return store;
  }
  auto opened = Store::open(*path, options, &app.runtime());
  if (!opened) return opened;
  stores_.emplace_back(0, *opened);
  return opened;
}

std::shared_ptr<Store> StoreRegistry::find(App& app, const std::string& relative) const {
  auto base = app.app_data_dir();
  if (!base) return nullptr;
  auto path = store_file_path(*base, relative);
  if (!path) return nullptr;
  std::lock_guard lock(mu_);
  for (const auto& [rid, store] : stores_) {
    if (store->path() == *path) return store;
  }
  return nullptr;
}

uint64_t StoreRegistry::rid_of(const std::shared_ptr<Store>& store) {
  std::lock_guard lock(mu_);
  for (auto& [rid, entry] : stores_) {
    if (entry != store) continue;
    if (rid == 0) rid = next_rid_++;
    return rid;
  }
  stores_.emplace_back(next_rid_, store);
  return next_rid_++;
}

std::shared_ptr<Store> StoreRegistry::by_rid(uint64_t rid) const {
  std::lock_guard lock(mu_);
  for (const auto& [id, store] : stores_) {
    if (id == rid && rid != 0) return store;
  }
  return nullptr;
}

void StoreRegistry::save_all() {
  std::vector<std::shared_ptr<Store>> stores;
  {
    std::lock_guard lock(mu_);
    for (const auto& entry : stores_) stores.push_back(entry.second);
  }
  for (const auto& store : stores) {
    Status saved = store->save_if_dirty();
    if (!saved) stderr_line(saved.error());
  }
}

std::shared_ptr<StoreRegistry> store_registry(App& app) {
  // Only guards the first creation; the registry itself lives in the app's state.
  static std::mutex create_mu;
  std::lock_guard lock(create_mu);
  auto registry = app.state<StoreRegistry>();
  if (!registry) {
    registry = std::make_shared<StoreRegistry>();
    app.manage(registry);
  }
  return registry;
}

Result<std::shared_ptr<Store>> store_open(App& app, const std::string& relative, const StoreOptions& options) {
  return store_registry(app)->open(app, relative, options);
}

}  // namespace pell

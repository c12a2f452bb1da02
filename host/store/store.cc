#include "store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/console.h"
#include "host/core/app.h"
#include "host/core/directory_fsync.h"
#include "host/core/runtime.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string errno_text() { return std::strerror(errno); }

bool read_whole_file(const fs::path& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// The file's object, the defaults when there is no file, or why it cannot be used.
Result<SortedJson> read_store_file(const fs::path& path, const SortedJson& defaults) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return defaults;
  if (ec) return make_error("failed to read store file " + quoted(path) + ": " + ec.message());
  std::string text;
  if (!read_whole_file(path, text)) return make_error("failed to read store file " + quoted(path) + ": " + errno_text());
  SortedJson values;
  try {
    values = SortedJson::parse(text);
  } catch (const std::exception& e) {
    return make_error("failed to parse store file " + quoted(path) + ": " + e.what());
  }
  if (!values.is_object()) return make_error("store file " + quoted(path) + " does not hold a JSON object");
  return values;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` beside `path` and renames it over `path`, so a reader (or a
// crash) sees either the old file or the new one, never a part.
Status replace_file(const fs::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return make_error("failed to create folder " + quoted(path.parent_path()) + ": " + ec.message());
  fs::path temp = path;
  temp.replace_filename("." + path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error("failed to write store file " + quoted(path) + ": " + errno_text());
  bool written = write_all(fd, text) && ::fsync(fd) == 0;
  std::string error = written ? "" : errno_text();
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno_text();
  }
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno_text();
  }
  if (!written) {
    ::unlink(temp.c_str());
    return make_error("failed to write store file " + quoted(path) + ": " + error);
  }
  // Makes the rename itself durable; a failure here leaves a complete file anyway.
  (void)fsync_directory(path.parent_path());
  return {};
}

}  // namespace

Result<std::shared_ptr<Store>> Store::open(fs::path path, StoreOptions options, Runtime* runtime) {
  auto values = read_store_file(path, options.defaults);
  if (!values) return std::move(values).take_error();
  return std::shared_ptr<Store>(new Store(std::move(path), std::move(options), runtime, std::move(values).value()));
}

Store::Store(fs::path path, StoreOptions options, Runtime* runtime, SortedJson values)
    : path_(std::move(path)), options_(std::move(options)), runtime_(runtime), values_(std::move(values)) {}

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
  std::string text;
  uint64_t generation;
  {
    std::lock_guard lock(mu_);
    text = values_.dump(2, ' ', false, SortedJson::error_handler_t::replace);
    generation = generation_;
  }
  Status written = replace_file(path_, text);
  if (!written) return written;
  std::lock_guard lock(mu_);
  saved_generation_ = std::max(saved_generation_, generation);
  return {};
}

Status Store::save_if_dirty() {
  {
    std::lock_guard lock(mu_);
    if (generation_ == saved_generation_) return {};
  }
  return save();
}

Status Store::reload() {
  std::lock_guard save_lock(save_mu_);
  auto values = read_store_file(path_, options_.defaults);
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

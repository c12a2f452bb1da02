#include "data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/app.h"
#include "host/core/console.h"
#include "host/core/private_files.h"
#include "startup_texts.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

// Whether the file system can give the metadata of `name` in `dir` (any kind of
// entry); an entry that cannot be examined counts as absent.
bool holds_database(const fs::path& dir) {
  std::error_code ec;
  fs::file_status status = fs::status(dir / kDatabaseFile, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

// Whether this process may create files in `dir`. Asked, not probed: resolving
// writes nothing to the disk.
bool writable_folder(const fs::path& dir) {
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool valid_utf8(const std::string& text) {
  static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// A lock held on a file in the data folder for the life of the process, so
// that a second running copy (another home, the same folder) keeps out.
class DataDirLock {
 public:
  DataDirLock(fs::path dir, int fd) : dir_(std::move(dir)), fd_(fd) {}
  ~DataDirLock() { ::close(fd_); }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  int fd_;
};

// Whether the lock file could not be made because nothing can be made in the
// folder at all (read-only media, a folder this user may only read).
bool read_only_folder(const fs::path& lock_path, int open_error) {
  if (open_error == EROFS) return true;
  struct stat facts {};
  return open_error == EACCES && ::lstat(lock_path.c_str(), &facts) != 0 && errno == ENOENT;
}

// Fails closed: a lock that cannot be taken (a link, a folder or another
// account's file planted at the name, a file system that refuses locks) stops
// the start, as two copies on one pell.db would overwrite each other's saves.
// Only a folder where nothing can be written goes on without one: no copy can
// save there anyway.
Status lock_data_dir(App& app, const fs::path& dir) {
  if (auto held = app.state<DataDirLock>(); held && held->dir() == dir) return {};
  fs::path path = dir / kDataDirLockFile;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode);
  if (fd < 0) {
    int error = errno;
    if (read_only_folder(path, error)) {
      stderr_line("[Init] the data dir is read-only, so it takes no lock and saves will fail: " + escaped_path(dir));
      return {};
    }
    std::string reason = error == ELOOP ? "a link, not a regular file" : std::strerror(error);
    stderr_line("[Init] cannot lock the data dir " + escaped_path(dir) + ": " + reason);
    return make_error(folder_lock_unusable_text(dir, path, reason));
  }
  auto fail = [&](const std::string& reason) {
    ::close(fd);
    stderr_line("[Init] cannot lock the data dir " + escaped_path(dir) + ": " + reason);
    return make_error(folder_lock_unusable_text(dir, path, reason));
  };
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) return fail("not a regular file");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(std::strerror(errno));
    ::close(fd);
    return make_error(folder_in_use_text(dir));
  }
  app.manage(std::make_shared<DataDirLock>(dir, fd));
  return {};
}

Status create_data_folder(const fs::path& dir) {
  Status made = create_private_folders(dir);
  if (!made) return make_error(folder_not_created_text(dir, made.error()));
  return {};
}

// A recorded folder that is not there is asked about: the user plugs the drive
// in and retries, or starts an empty database there, or quits (the start ends
// quietly). Nothing is created without that answer.
Status await_recorded_folder(App& app, const fs::path& dir) {
  for (;;) {
    if (dir.empty()) return {};
    std::error_code ec;
    fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::directory) return {};
    if (status.type() != fs::file_type::not_found) {
      if (ec) return make_error(folder_not_reachable_text(dir, ec.message()));
      return make_error(folder_not_a_folder_text(dir));
    }
    stdout_line("[Init] data dir not found: " + escaped_path(dir));
    int choice = app.shell().choice_box(app.config().product_name, missing_folder_text(dir), missing_folder_choices());
    if (choice == kMissingFolderRetry) continue;
    if (choice == kMissingFolderCreate) return create_data_folder(dir);
    app.end_start_handed_over();
    return make_error("the start was ended at the missing data dir " + escaped_path(dir));
  }
}

void tell_settings_recovered(App& app, const StoreRecovery& recovery) {
  stderr_line("[Init] settings file damaged: " + escaped_path(recovery.damaged) + " (" + recovery.reason +
              "), set aside as " + escaped_path(recovery.set_aside) +
              (recovery.from_good_copy ? "; the good copy is used" : "; starting on the defaults"));
  app.shell().notice_box(app.config().product_name, settings_recovered_text(recovery));
}

}  // namespace

std::string escaped_path(const fs::path& path) {
  std::string out = "\"";
  for (char ch : path.string()) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char code[12];
          std::snprintf(code, sizeof code, "\\u{%x}", c);
          out += code;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

Result<std::shared_ptr<Store>> open_settings_store(App& app) {
  StoreOptions options;
  // A folder that cannot be read from the file makes the file damaged, so that
  // it is set aside before anything records another folder over it.
  options.check = [](const SortedJson& values) -> std::optional<std::string> {
    auto it = values.find(kDataDirKey);
    if (it != values.end() && !it->is_string()) return std::string("`dataDir` is not a text");
    return std::nullopt;
  };
  return store_open(app, kSettingsStoreFile, options);
}

Result<fs::path> resolve_data_dir(App& app) { return resolve_data_dir(app, executable_dir()); }

Result<fs::path> resolve_data_dir(App& app, const std::optional<fs::path>& exe_dir) {
  // 1. The stored folder, as it is.
  auto store = open_settings_store(app);
  if (!store) return std::move(store).take_error();
  if (auto stored = (*store)->get(kDataDirKey); stored && stored->is_string()) {
    return fs::path(stored->get<std::string>());
  }
  // 2. The executable's folder, when it holds a database.
  if (exe_dir) {
    stdout_line("[Init] executable dir: " + escaped_path(*exe_dir));
    if (holds_database(*exe_dir)) return *exe_dir;
  } else {
    stdout_line("[Init] could not determine the dir of the executable.");
  }
  // 3. The application config directory, when it holds a database.
  auto config_dir = app.app_data_dir();
  if (!config_dir) return std::move(config_dir).take_error();
  if (holds_database(*config_dir)) return *config_dir;
  // 4. A first start: the executable's folder, unless this user cannot write
  // there (an installed program's folder), where the start would only fail.
  if (exe_dir && writable_folder(*exe_dir)) return *exe_dir;
  return *config_dir;
}

Result<fs::path> init_data_dir(App& app) { return init_data_dir(app, executable_dir()); }

Result<fs::path> init_data_dir(App& app, const std::optional<fs::path>& exe_dir) {
  auto store = open_settings_store(app);
  if (!store) return std::move(store).take_error();
  if (const auto& recovery = (*store)->recovery()) tell_settings_recovered(app, *recovery);
  const bool recorded = [&] {
    auto stored = (*store)->get(kDataDirKey);
    return stored && stored->is_string();
  }();
  auto dir = resolve_data_dir(app, exe_dir);
  if (!dir) return dir;
  if (!valid_utf8(dir->string())) {
    return make_error("the data directory is not valid Unicode text: " + escaped_path(*dir));
  }
  Status present = recorded ? await_recorded_folder(app, *dir) : create_data_folder(*dir);
  if (!present) return make_error(present.error());
  Status locked = lock_data_dir(app, *dir);
  if (!locked) return make_error(locked.error());
  // Files from before this user's data was kept private.
  for (const char* suffix : {"", "-wal", "-shm"}) (void)make_private(*dir / (std::string(kDatabaseFile) + suffix));
  Status saved = record_data_dir(app, dir->string());
  if (!saved) return make_error(saved.error());
  stdout_line("[Init] data dir: " + escaped_path(*dir));
  return dir;
}

Status record_data_dir(App& app, const std::string& dir) {
  auto store = open_settings_store(app);
  if (!store) return make_error(store.error());
  std::optional<SortedJson> former = (*store)->get(kDataDirKey);
  (*store)->set(kDataDirKey, dir);
  Status saved = (*store)->save();
  if (!saved) {
    if (former) (*store)->set(kDataDirKey, std::move(*former));
    else (*store)->erase(kDataDirKey);
  }
  return saved;
}

Result<fs::path> data_file_path(App& app, const std::string& name) {
  auto dir = resolve_data_dir(app);
  if (!dir) return dir;
  // The empty folder text names the working folder, which exists.
  if (!dir->empty()) {
    Status made = create_private_folders(*dir);
    if (!made) return make_error(made.error());
  }
  return *dir / name;
}

}  // namespace pell

#include "data_dir_plugin.h"

#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "host/core/console.h"
#include "data_dir.h"
#include "host/core/app.h"
#include "host/core/durable_file.h"
#include "host/core/private_files.h"
#include "host/core/regular_file.h"
#include "host/core/runtime.h"
#include "host/sql/sql_service.h"

namespace pell {
namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

fs::path comparable(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, ec);
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) resolved = absolute;
  resolved = resolved.lexically_normal();
  std::string text = resolved.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Both entries exist and are one file (a hard or symbolic link counts).
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// Whether a file can be made and written in `folder`: a new one of ours under
// a random name, never one someone planted, removed again at once.
bool folder_takes_files(const fs::path& folder) {
  auto probe = DurableFile::create(folder, kPermissionProbePrefix, ".tmp");
  return probe && probe->write("test");
}

fs::path side_file(const fs::path& database, const char* suffix) { return database.string() + suffix; }

// Writes the database's own log into it and truncates the log; busy when
// another connection keeps the log from being written whole.
Status checkpoint(const fs::path& database) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(database.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* statement = nullptr;
  bool busy = false;
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(handle, 5000);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(handle, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      busy = sqlite3_column_int(statement, 0) != 0;
      rc = SQLITE_OK;
    }
  }
  int code = handle != nullptr ? sqlite3_extended_errcode(handle) : rc;
  std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
  sqlite3_finalize(statement);
  sqlite3_close(handle);
  if (rc == SQLITE_OK) return busy ? make_error("the database in the new folder is in use") : Status{};
  // A file that is no database has no log of its own to keep.
  if ((code & 0xff) == SQLITE_NOTADB) return {};
  return make_error(message);
}

// Clears the way for a copied database: a log ("-wal") and index ("-shm") left
// beside `database` would be read as the copy's own and change it. A log of
// the database still there is written into it first, so that until the copy
// lands the folder holds that database whole; a link planted at its name is
// not followed into a file elsewhere.
Status clear_side_files(const fs::path& database) {
  std::error_code ec;
  const bool own_file = fs::symlink_status(database, ec).type() == fs::file_type::regular;
  if (own_file && entry_exists(side_file(database, "-wal"))) {
    Status folded = checkpoint(database);
    if (!folded) return folded;
  }
  for (const char* suffix : {"-wal", "-shm"}) {
    if (::unlink(side_file(database, suffix).c_str()) != 0 && errno != ENOENT) return make_error(errno_text());
  }
  return {};
}

// Copies `from` over `to` through a durable file beside `to`, renamed into
// place once whole (after `before_rename`, when given, succeeds): a failed or
// killed copy leaves `to` as it was, and the copy is always a new file of
// ours, mode 0600. `from` must be a regular file. The error is the system's text.
Status copy_replacing(const fs::path& from, const fs::path& to, const std::function<Status()>& before_rename = {}) {
  auto in = open_regular_file(from, LinkRule::Follow);
  if (!in) return std::move(in).take_error();
  auto out = DurableFile::beside(to);
  if (!out) return std::move(out).take_error();
  static constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  for (;;) {
    ssize_t n = ::read(in->get(), buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(errno_text());
    if (n == 0) break;
    if (Status written = out->write({buffer.get(), static_cast<size_t>(n)}); !written) return written;
  }
  if (Status synced = out->sync(); !synced) return synced;
  if (before_rename) {
    if (Status ready = before_rename(); !ready) return ready;
  }
  return out->commit(to);
}

// Copies the database `source` over `target`. When `source` is the database
// the SQL service has open, the other windows may write at any moment: the
// copy is then taken while nobody can write, `target_folder` is recorded as
// the data directory, and the service goes on with the copy before anyone can
// write, so no write lands in the old folder after the copy and a start after
// a kill at any moment opens the folder that holds the latest write.
// Errors are the command's whole texts.
Status copy_database(App& app, const fs::path& source, const fs::path& target, const std::string& target_folder) {
  std::optional<Status> copied;  // set once the copy ran
  auto copy = [&](const fs::path& file) {
    copied = copy_replacing(file, target, [&] { return clear_side_files(target); });
    return *copied;
  };
  std::optional<Status> recorded;  // set once the recording ran
  auto record = [&] {
    recorded = record_data_dir(app, target_folder);
    return *recorded;
  };
  Result<bool> moved = false;
  if (auto sql = app.state<SqlService>()) {
    moved = sql->move_database_file(kDatabaseUrl, source, target, copy, record);
  }
  if (moved.ok() && !*moved) (void)copy(source);  // not open: nobody writes to it here
  if (copied && !copied->ok()) return make_error("Error copying file: " + copied->error());
  if (recorded && !recorded->ok()) return make_error("Error recording the data directory: " + recorded->error());
  if (!moved.ok()) {
    // The service stays on `source`; a copy that does not open is left for a later "replace".
    return make_error((copied ? "Error opening the copied database: " : "Error copying file: ") + moved.error());
  }
  return {};
}

Answer check(const CommandCall& call) {
  auto new_path = command_arg<std::string>(call, "newPath");
  if (!new_path) return std::move(new_path).take_error();
  stdout_line("[DataDir] check " + *new_path);
  fs::path folder(*new_path);
  if (entry_exists(folder / kDatabaseFile)) return Json("existed");
  return Json(folder_takes_files(folder) ? "ok" : "forbidden");
}

Answer change(App& app, const CommandCall& call) {
  auto old_path = command_arg<std::string>(call, "oldPath");
  if (!old_path) return std::move(old_path).take_error();
  auto new_path = command_arg<std::string>(call, "newPath");
  if (!new_path) return std::move(new_path).take_error();
  auto action = command_optional_arg<std::string>(call, "action");
  if (!action) return std::move(action).take_error();
  stdout_line("[DataDir] change from " + *old_path + " to " + *new_path);

  const fs::path from(*old_path), to(*new_path);
  // Copying a database onto itself would empty it, and the clean that follows
  // a move would delete it.
  if (same_folder(from, to) || same_file(from / kDatabaseFile, to / kDatabaseFile)) {
    return make_error(kSameFolderError);
  }
  if (entry_exists(to / kDatabaseFile)) {
    if (!action->has_value()) return make_error("The target directory already contains a data file.");
    if (**action == "skip") return Json(nullptr);
    if (**action != "replace") return make_error("Invalid action option.");
  } else {
    Status made = create_private_folders(to);
    if (!made) return make_error("Error creating directory: " + made.error());
  }
  Status copied = copy_database(app, from / kDatabaseFile, to / kDatabaseFile, *new_path);
  if (!copied) return make_error(copied.error());
  // The metadata is optional: a folder that never synchronised has none.
  (void)copy_replacing(from / kSyncMetadataFile, to / kSyncMetadataFile);
  return Json(nullptr);
}

Answer clean(App& app, const CommandCall& call) {
  auto old_path = command_arg<std::string>(call, "oldPath");
  if (!old_path) return std::move(old_path).take_error();
  stdout_line("[DataDir] clean " + *old_path);

  const fs::path folder(*old_path);
  auto in_use = resolve_data_dir(app);
  if (!in_use) return make_error("Cannot determine the data directory in use: " + in_use.error());
  if (same_folder(folder, *in_use) || same_file(folder / kDatabaseFile, *in_use / kDatabaseFile)) {
    return make_error(kCleanInUseError);
  }
  if (::unlink((folder / kDatabaseFile).c_str()) != 0) return make_error("Error removing file: " + errno_text());
  ::unlink((folder / kSyncMetadataFile).c_str());  // optional file, see change
  return Json(nullptr);
}

class DataDirPlugin : public Plugin {
 public:
  DataDirPlugin() : Plugin("data-dir") {}

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& name = call.command();
    if (name != "check" && name != "change" && name != "clean") return false;
    Runtime& runtime = app.runtime();
    runtime.spawn([&app, &runtime, call] {
      runtime.spawn_blocking([&app, call] {
        const std::string& name = call.command();
        call.respond(name == "check" ? check(call) : name == "change" ? change(app, call) : clean(app, call));
      });
    });
    return true;
  }
};

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a.empty() ? fs::path(".") : a, b.empty() ? fs::path(".") : b, ec) && !ec) return true;
  return comparable(a) == comparable(b);
}

std::unique_ptr<Plugin> make_data_dir_plugin() { return std::make_unique<DataDirPlugin>(); }

}  // namespace pell

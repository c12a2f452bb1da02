// `data-dir`: the commands with which the settings window moves the data files
// (pell.db, sync_metadata.json) to another folder. They work only on the paths
// they are given; answers and failures are English.
//
//   check {newPath}                 -> "existed" | "ok" | "forbidden" (never fails)
//   change {oldPath, newPath, action?: "skip" | "replace"} -> null
//   clean {oldPath}                 -> null
//
// Each command runs as a task on the app's runtime, its file work on the
// blocking pool. `change` and `clean` refuse to act when the two folders are
// one folder (however the texts are written), which would copy the database
// onto itself or delete the one in use. When the old folder's pell.db is the
// database the SQL service has open, `change` copies it through the service
// (SqlService::move_database_file): the service then has the copy open, and
// no write made after the copy was taken is left in the old folder; a copy
// that does not open fails the command and the service stays on the old file.
// Moving the open database, `change` also records `newPath` under `dataDir`
// in settings.json, after the copy opened and before any write reaches it, so
// that a start after a kill at any moment opens the folder that holds the
// latest write; otherwise it leaves `dataDir` to the page.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/core/plugin.h"

namespace pell {

// The write check's file: this prefix, random characters, ".tmp".
inline constexpr char kPermissionProbePrefix[] = ".permission_check.";
inline constexpr char kSameFolderError[] = "The target directory is the current data directory.";
inline constexpr char kCleanInUseError[] = "The directory to clean is the data directory in use.";

// Whether two folder texts name the same folder: the same directory on disk
// (links followed), or, for folders that do not exist, the same absolute path
// once "." segments, ".." segments and trailing separators are taken out.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

std::unique_ptr<Plugin> make_data_dir_plugin();

}  // namespace pell

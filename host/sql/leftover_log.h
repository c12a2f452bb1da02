// The write-ahead log that a program which never closed the database (killed,
// or the machine went down) leaves beside it. SQLite replays such a log on the
// next open and, at the first checkpoint, writes its pages into the file again
// even when the file holds them already: pell.db would look changed at every
// start after a crash. The sync reads that time as the time of the last change
// (its decision and the conflict dialog's 本地修改时间), so the log is moved into
// the file as the database opens, and the file keeps the time of its last
// change: its own when the log brought nothing new, else the log's (the time
// of the log's last commit).
#pragma once

#include <chrono>
#include <filesystem>

#include "host/core/result.h"

namespace pell {

// Moves the whole log into `file` on a connection of its own and empties it;
// a log in use by another connection (busy) is an error. Blocking.
Status checkpoint_whole_log(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout);

// Blocking. Nothing to do without a log, or with an empty one. A log that
// cannot be moved now (another connection holds it) is left to SQLite.
Status settle_leftover_log(const std::filesystem::path& file, std::chrono::milliseconds busy_timeout);

}  // namespace pell

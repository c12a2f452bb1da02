// What a failure to store means for the user: the disk is full, another
// program holds the database, the folder is read-only, or the data folder is
// gone. The failure texts stay as SQLite and the system give them; this reads
// the kind back out of them, for a message in the user's words.
#pragma once

#include <string>

namespace pell {

enum class StorageFailure { Other, DiskFull, InUse, ReadOnly, Gone };

// The kind of a database failure text ("error returned from database: (code:
// C) M", the pool's texts, database_gone_text) or of a system error text.
StorageFailure storage_failure_of(const std::string& text);

// The user's message for a kind, in Chinese; empty for Other.
std::string storage_failure_message(StorageFailure kind);

}  // namespace pell

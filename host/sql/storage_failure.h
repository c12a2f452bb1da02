// What a failure to store means for the user: the disk is full, another
// program holds the database, the folder is read-only, or the data folder is
// gone. The kind is read where the failure arises, from SQLite's result code
// or the system's error number, and travels in the Error beside the text
// (which stays as SQLite and the system give it). The page, which gets the
// text alone, reads the same kinds back out of it (services/storageFailure.ts);
// ui/test-support/storageFailureCases.json holds both sides to one table.
#pragma once

#include <string>

#include "host/core/result.h"

namespace pell {

// The kind of a failure SQLite reports with `extended_code` (its primary code
// is the low byte): DiskFull, Busy (another connection or program holds the
// database), ReadOnly, NotADatabase, Damaged, or Other.
ErrorKind failure_kind_of_sqlite_code(int extended_code);

// The kind of a failure the system reports with `error_number` (errno):
// DiskFull, ReadOnly or Other.
ErrorKind failure_kind_of_errno(int error_number);

// The kind read back out of a failure's text, for failures that reach their
// reader as text alone (the sync's file steps): a database failure text, the
// pool's, database_gone_text or a system error text. As the page reads it.
ErrorKind failure_kind_of_text(const std::string& text);

// The user's message for a kind of storage failure (DiskFull, Busy, ReadOnly,
// Gone), in Chinese; empty for any other kind.
std::string storage_failure_message(ErrorKind kind);

}  // namespace pell

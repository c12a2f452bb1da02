// Schema migrations of a database file and the routine that applies them. The
// bookkeeping table `_schema_migrations` is part of the file format: every file
// carries the versions and SHA-384 checksums of what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/result.h"

namespace pell {

class SqliteDb;

enum class MigrationKind { Up, Down };

struct SchemaMigration {
  int64_t version = 0;
  std::string description;
  std::string sql;  // one or more statements, run as one script
  MigrationKind kind = MigrationKind::Up;
};

// The eleven migrations of pell.db, in order.
const std::vector<SchemaMigration>& pell_migrations();

// SHA-384 of the migration's SQL text, exactly as held.
std::vector<unsigned char> migration_checksum(const std::string& sql);

// Brings the database behind `db` up to date with `list`, or fails with one of
// the texts of the bookkeeping rules ("migration 12 was previously applied but
// is missing in the resolved migrations", "while executing migration 3: ...").
Status run_migrations(const std::vector<SchemaMigration>& list, SqliteDb& db);

}  // namespace pell

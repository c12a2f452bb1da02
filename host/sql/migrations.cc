/*
 * Holds the fixed list of schema migrations for pell.db and applies the missing ones to an open
 * SqliteDb, keeping a bookkeeping table with each applied migration's version, description,
 * SHA-384 checksum, success flag and timing. run_migrations checksums the Up entries and creates
 * the table if it is absent. It refuses the file if any row is marked unsuccessful or names a
 * version not in the list. It then walks the list in order: each applied entry must match its
 * stored checksum, and each missing one runs through apply in its own transaction together with
 * its bookkeeping row.
 */
#include "migrations.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "sqlite.h"

namespace pell {

namespace {

// Lines of a migration text are joined by a line feed and 16 spaces; the
// checksums stored in existing files depend on every byte.
std::string lines(std::initializer_list<const char*> parts) {
  // Example: {"a", "b"} gives "a", a line feed, sixteen spaces, then "b". No separator comes
  // before the first part or after the last, so version 6's 41-byte first statement is followed
  // directly by the 17-byte separator.
  std::string text;
  for (const char* part : parts) {
    if (!text.empty()) text += "\n                ";
    text += part;
  }
  return text;
}

// Versions run 1 to 11 in list order, and several share a description; run_migrations compares
// only version and checksum, so a repeated description is allowed. Each text runs as a whole
// script through SqliteDb::exec, which is why one entry may hold several statements.
std::vector<SchemaMigration> build_pell_migrations() {
  return {
      {1, "create_todo_table",
       "CREATE TABLE todos (id TEXT PRIMARY KEY, title TEXT, completed INTEGER CHECK (completed IN (0, 1)), date "
       "INTEGER);"},
      {2, "create_settings_table", "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, updated_date INTEGER);"},
      {3, "update_todos_table", "ALTER TABLE todos ADD COLUMN sort_order INTEGER;"},
      {4, "update_todos_table", "ALTER TABLE todos ADD COLUMN content TEXT;"},
      {5, "update_todos_table", "ALTER TABLE todos ADD COLUMN color TEXT;"},
      {6, "update_todos_table",
       lines({"ALTER TABLE todos ADD COLUMN repeat TEXT;", "ALTER TABLE todos ADD COLUMN repeat_days TEXT;",
              "ALTER TABLE todos ADD COLUMN repeat_start_date INTEGER;",
              "ALTER TABLE todos ADD COLUMN repeat_end_date INTEGER;"})},
      {7, "create_todo_repeat_item_table",
       lines({"CREATE TABLE todo_repeat_items (id TEXT PRIMARY KEY, todo_id TEXT, title TEXT,",
              "completed INTEGER CHECK (completed IN (0, 1)), date INTEGER, sort_order INTEGER,",
              "content TEXT, color TEXT, deleted INTEGER CHECK (deleted IN (0, 1)));"})},
      {8, "update_todos_table",
       "ALTER TABLE todos ADD COLUMN postpone_auto INTEGER CHECK (postpone_auto IN (0, 1));"},
      {9, "create_draft_todos_table",
       lines({"CREATE TABLE draft_todos (id TEXT PRIMARY KEY, title TEXT, completed INTEGER CHECK (completed IN (0, "
              "1)),",
              "sort_order INTEGER, content TEXT, color TEXT);"})},
      {10, "update_todos_and_todo_repeat_item_table",
       lines({"ALTER TABLE todos ADD COLUMN time TEXT;", "ALTER TABLE todo_repeat_items ADD COLUMN time TEXT;"})},
      {11, "update_tables_add_parent_id",
       lines({"ALTER TABLE todos ADD COLUMN parent_id TEXT;", "ALTER TABLE todo_repeat_items ADD COLUMN parent_id TEXT;",
              "ALTER TABLE draft_todos ADD COLUMN parent_id TEXT;"})},
  };
}

// IF NOT EXISTS lets every run execute this. installed_on is filled in by the database, and
// execution_time is inserted as -1 and set by apply after the commit.
constexpr const char* kCreateBookkeeping = R"(CREATE TABLE IF NOT EXISTS _schema_migrations (
    version BIGINT PRIMARY KEY,
    description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
    success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL,
    execution_time BIGINT NOT NULL
);)";

// Prefixes a failed step's error with the general context; a failure of a migration's own SQL gets
// the version-specific context in apply instead.
Error general_failure(Status failed) {
  return with_context("while executing migrations: ", std::move(failed).take_error());
}

// One bookkeeping row as read back: the stored version and the raw checksum blob.
struct Applied {
  int64_t version;
  std::vector<unsigned char> checksum;
};

// Runs one statement of our own with the given binding step; rows are read
// through `on_row`.
template <class Bind, class OnRow>
Status run_statement(SqliteDb& db, const std::string& sql, Bind bind, OnRow on_row) {
  // Only the first statement of `sql` is prepared and run, so callers pass single statements here;
  // multi-statement migration scripts go through db.exec.
  PreparedScript script(db.raw(), sql);
  auto stmt = script.statement(0);
  if (!stmt) return std::move(stmt).take_error();
  // Binding happens before the first step; a failed bind returns without stepping.
  if (Status bound = bind(**stmt); !bound.ok()) return bound;
  for (;;) {
    // step yields an error, false when the statement is done, or true when a row is ready. The
    // loop returns success on false and calls on_row once for each true.
    auto row = (*stmt)->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
    on_row(**stmt);
  }
}

// A statement with nothing to bind, whose rows, if any, are ignored.
Status run_plain(SqliteDb& db, const std::string& sql) {
  return run_statement(db, sql, [](SqliteStmt&) { return Status(); }, [](SqliteStmt&) {});
}

Status apply(const SchemaMigration& migration, const std::vector<unsigned char>& checksum, SqliteDb& db) {
  // Timing starts before BEGIN, so the recorded nanoseconds cover the transaction, the script, the
  // bookkeeping insert and the commit.
  auto started = std::chrono::steady_clock::now();
  if (Status begun = run_plain(db, "BEGIN"); !begun.ok()) return general_failure(std::move(begun));
  // The rollback's own result is dropped, so the error reported is the one that caused it.
  auto roll_back = [&db] { (void)run_plain(db, "ROLLBACK"); };

  // The script and its bookkeeping row share one transaction. If either fails, the rollback leaves
  // neither the schema change nor the row, so a later run retries the same version.
  if (Status ran = db.exec(migration.sql); !ran.ok()) {
    roll_back();
    return with_context("while executing migration " + std::to_string(migration.version) + ": ",
                        std::move(ran).take_error());
  }
  // success is always written as TRUE here; execution_time is written as -1 and replaced only once
  // the commit has gone through.
  Status recorded = run_statement(
      db,
      "INSERT INTO _schema_migrations ( version, description, success, checksum, execution_time ) "
      "VALUES ( ?1, ?2, TRUE, ?3, -1 )",
      [&](SqliteStmt& stmt) -> Status {
        if (Status s = stmt.bind_int64(1, migration.version); !s.ok()) return s;
        if (Status s = stmt.bind_text(2, migration.description); !s.ok()) return s;
        return stmt.bind_blob(3, checksum);
      },
      [](SqliteStmt&) {});
  if (!recorded.ok()) {
    roll_back();
    return general_failure(std::move(recorded));
  }
  // A failed COMMIT is followed by a ROLLBACK whose own outcome is ignored.
  if (Status committed = run_plain(db, "COMMIT"); !committed.ok()) {
    roll_back();
    return general_failure(std::move(committed));
  }

  // The second write runs outside the transaction. If it fails, the migration stays committed with
  // execution_time -1, but the error is still returned and stops later migrations.
  int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                        .count();
  Status timed = run_statement(
      db, "UPDATE _schema_migrations SET execution_time = ?1 WHERE version = ?2",
      [&](SqliteStmt& stmt) -> Status {
        if (Status s = stmt.bind_int64(1, elapsed); !s.ok()) return s;
        return stmt.bind_int64(2, migration.version);
      },
      [](SqliteStmt&) {});
  if (!timed.ok()) return general_failure(std::move(timed));
  return {};
}

}  // namespace

const std::vector<SchemaMigration>& pell_migrations() {
  // Built on the first call and kept for the life of the process; C++ runs this initialization
  // once even with concurrent callers.
  static const std::vector<SchemaMigration> list = build_pell_migrations();
  return list;
}

std::vector<unsigned char> migration_checksum(const std::string& sql) {
  // The buffer is sized for the largest digest OpenSSL supports and trimmed to the length
  // EVP_Digest reports, which is 48 bytes for SHA-384.
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr);
  digest.resize(size);
  return digest;
}

Status run_migrations(const std::vector<SchemaMigration>& list, SqliteDb& db) {
  // Down entries are left out entirely: they are neither applied nor counted as known versions.
  // Checksums are computed before the database is touched.
  std::vector<std::pair<const SchemaMigration*, std::vector<unsigned char>>> prepared;
  for (const auto& migration : list) {
    if (migration.kind == MigrationKind::Up) prepared.emplace_back(&migration, migration_checksum(migration.sql));
  }

  if (Status created = db.exec(kCreateBookkeeping); !created.ok()) return general_failure(std::move(created));

  // This check comes before any checksum comparison. ORDER BY with LIMIT 1 reports the lowest
  // unsuccessful version, for example 5 when rows 5 and 7 are both marked.
  std::optional<int64_t> dirty;
  Status read_dirty = run_statement(
      db, "SELECT version FROM _schema_migrations WHERE success = false ORDER BY version LIMIT 1",
      [](SqliteStmt&) { return Status(); }, [&](SqliteStmt& stmt) { dirty = stmt.column_int64(0); });
  if (!read_dirty.ok()) return general_failure(std::move(read_dirty));
  if (dirty) {
    return make_error("migration " + std::to_string(*dirty) +
                      " is partially applied; fix and remove row from `_schema_migrations` table");
  }

  std::vector<Applied> applied;
  Status read_applied = run_statement(
      db, "SELECT version, checksum FROM _schema_migrations ORDER BY version", [](SqliteStmt&) { return Status(); },
      [&](SqliteStmt& stmt) { applied.push_back({stmt.column_int64(0), stmt.column_blob(1)}); });
  if (!read_applied.ok()) return general_failure(std::move(read_applied));

  // A stored version absent from the Up entries means the file was migrated with a list this one
  // does not cover. Among this function's own errors, only this one carries
  // ErrorKind::NewerVersion.
  std::set<int64_t> known;
  for (const auto& [migration, checksum] : prepared) known.insert(migration->version);
  for (const auto& row : applied) {
    if (!known.count(row.version)) {
      return make_error("migration " + std::to_string(row.version) +
                            " was previously applied but is missing in the resolved migrations",
                        ErrorKind::NewerVersion);
    }
  }

  // Checks and applies interleave in list order: with versions 4 and 7 both modified, the error
  // names 4. An unapplied entry placed before a modified one is applied before the error is
  // returned.
  for (const auto& [migration, checksum] : prepared) {
    auto stored = std::find_if(applied.begin(), applied.end(),
                               [&](const Applied& row) { return row.version == migration->version; });
    if (stored != applied.end()) {
      if (stored->checksum != checksum) {
        return make_error("migration " + std::to_string(migration->version) +
                          " was previously applied but has been modified");
      }
      continue;
    }
    // Any failure stops the run, and migrations already applied during this call stay committed.
    if (Status done = apply(*migration, checksum, db); !done.ok()) return done;
  }
  return {};
}

}  // namespace pell

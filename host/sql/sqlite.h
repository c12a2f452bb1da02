// A thin C++ layer over SQLite: a connection, its prepared statements with a
// small cache, and the failure text every caller passes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/core/result.h"
#include "host/sql/file_identity.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pell {

// "error returned from database: (code: C) M", C the extended result code.
inline constexpr char kDatabaseErrorPrefix[] = "error returned from database: (code: ";
std::string database_error_text(int extended_code, const std::string& message);
// That text with the failure's kind (storage_failure.h), as every SQLite failure here is given.
Error database_error(int extended_code, const std::string& message);
// "error communicating with database: " + the system's text.
std::string database_io_error_text(const std::string& message);
// "encountered unexpected or invalid data: " + detail.
std::string database_protocol_error_text(const std::string& detail);

enum class StorageClass { Integer = 1, Real = 2, Text = 3, Blob = 4, Null = 5 };

class SqliteStmt {
 public:
  explicit SqliteStmt(sqlite3_stmt* raw) : raw_(raw) {}
  ~SqliteStmt();
  SqliteStmt(const SqliteStmt&) = delete;
  SqliteStmt& operator=(const SqliteStmt&) = delete;

  int parameter_count() const;
  // Null for an anonymous "?"; `index` counts from 1.
  const char* parameter_name(int index) const;
  Status bind_null(int index);
  Status bind_text(int index, std::string_view text);
  Status bind_double(int index, double value);
  Status bind_int64(int index, int64_t value);
  Status bind_blob(int index, const std::vector<unsigned char>& bytes);

  // True while a row is ready, false once the statement is done.
  Result<bool> step();
  // Makes the statement ready to run again and drops its bindings.
  void reset();
  // True when running it leaves the database files unchanged (as SQLite judges it).
  bool read_only() const;

  int column_count() const;
  std::string column_name(int column) const;
  StorageClass column_type(int column) const;
  int64_t column_int64(int column) const;
  double column_double(int column) const;
  std::string_view column_text(int column) const;
  std::vector<unsigned char> column_blob(int column) const;

 private:
  Status check(int rc) const;
  sqlite3_stmt* raw_;
};

// The statements of one SQL text, which may hold several. Each is prepared
// when it is first reached, so a statement may use a table that an earlier
// statement of the same text creates.
class PreparedScript {
 public:
  PreparedScript(sqlite3* db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  // Statement `index` (from 0), or null past the last one.
  Result<SqliteStmt*> statement(size_t index);
  // Makes every prepared statement ready to run again.
  void reset();

 private:
  sqlite3* db_;
  std::string sql_;
  std::vector<std::unique_ptr<SqliteStmt>> statements_;
  size_t prepared_to_ = 0;  // byte offset where the next statement starts
  bool complete_ = false;
};

class SqliteDb {
 public:
  // Opens `path` for reading and writing; creates it only when asked.
  static Result<std::unique_ptr<SqliteDb>> open(const std::filesystem::path& path, bool create,
                                                size_t statement_cache = 100);
  // Opens `path` read-only as a file nobody changes while it is open (a copy
  // of one's own): no locks, no "-wal" or "-shm" files read or made.
  static Result<std::unique_ptr<SqliteDb>> open_immutable(const std::filesystem::path& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Runs every statement of `sql` in order, rows dropped, no parameters.
  Status exec(const std::string& sql);
  // The statements of `sql`, reused when the same text ran before on this
  // connection (the most recent 100 texts are kept). Valid until the next call.
  PreparedScript& prepare_cached(const std::string& sql);

  void set_busy_timeout(int milliseconds);
  // Adds one to `counter` whenever a write transaction of this connection
  // commits (statements that only read do not count), for as long as the
  // connection is open.
  void count_commits(std::shared_ptr<std::atomic<uint64_t>> counter);
  int64_t changes() const;
  int64_t total_changes() const;
  int64_t last_insert_rowid() const;
  // True while a transaction is open (the connection is out of autocommit mode).
  bool in_transaction() const;
  // From now on, a statement still running at `deadline` stops with an
  // interruption (checked every few hundred steps of SQLite's engine), until
  // clear_deadline(). deadline_passed() tells whether one was stopped so.
  void set_deadline(std::chrono::steady_clock::time_point deadline);
  void clear_deadline();
  bool deadline_passed() const { return deadline_passed_; }
  // The failure text for the connection's last error.
  std::string last_error() const;
  // Success while the path it was opened by still names the file it has open
  // (checked before a write: see file_identity.h); a connection whose file
  // could not be examined at its opening is not checked.
  Status check_still_at_path() const;
  sqlite3* raw() { return db_; }

 private:
  SqliteDb(sqlite3* db, size_t cache_capacity) : db_(db), cache_capacity_(cache_capacity) {}

  sqlite3* db_;
  std::filesystem::path path_;
  std::optional<FileIdentity> opened_;
  size_t cache_capacity_;
  std::shared_ptr<std::atomic<uint64_t>> commit_counter_;
  std::chrono::steady_clock::time_point deadline_;
  bool deadline_passed_ = false;
  // Least recently used at the back.
  std::list<std::pair<std::string, PreparedScript>> cache_;
  std::unordered_map<std::string, std::list<std::pair<std::string, PreparedScript>>::iterator> cache_index_;
};

}  // namespace pell

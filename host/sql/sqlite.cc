/*
 * Wraps the SQLite C interface: SqliteDb owns a connection, opened read-write by path or read-only
 * and immutable by URI, and SqliteStmt owns one prepared statement. A PreparedScript prepares the
 * statements of one SQL text lazily and in order; SqliteDb keeps such scripts in a
 * least-recently-used cache keyed by the text, while exec runs a script once without caching it.
 * Every failure becomes an error whose text starts with kDatabaseErrorPrefix and the extended
 * result code, read from the connection right after the failing call. Commit counting and
 * deadlines are hooks registered on the connection.
 */
#include "sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <tuple>

#include "host/sql/storage_failure.h"

namespace pell {

// For code 1555 and "UNIQUE constraint failed: t.id" this gives "error returned from database:
// (code: 1555) UNIQUE constraint failed: t.id"; the prefix leaves the parenthesis open and this
// closes it.
std::string database_error_text(int extended_code, const std::string& message) {
  return kDatabaseErrorPrefix + std::to_string(extended_code) + ") " + message;
}

std::string database_io_error_text(const std::string& message) {
  return "error communicating with database: " + message;
}

std::string database_protocol_error_text(const std::string& detail) {
  return "encountered unexpected or invalid data: " + detail;
}

// The failure kind comes from the same extended code, so callers can sort failures without parsing
// the text.
Error database_error(int extended_code, const std::string& message) {
  return make_error(database_error_text(extended_code, message), failure_kind_of_sqlite_code(extended_code));
}

namespace {
// Reads the connection's most recent error code and message, so it has to run right after the call
// that failed.
Error error_of(sqlite3* db) { return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db)); }
}  // namespace

// ---- SqliteStmt

SqliteStmt::~SqliteStmt() { sqlite3_finalize(raw_); }

Status SqliteStmt::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  // A bind failure's message is kept on the statement's connection, so it is read from there.
  return error_of(sqlite3_db_handle(raw_));
}

int SqliteStmt::parameter_count() const { return sqlite3_bind_parameter_count(raw_); }
const char* SqliteStmt::parameter_name(int index) const { return sqlite3_bind_parameter_name(raw_, index); }
Status SqliteStmt::bind_null(int index) { return check(sqlite3_bind_null(raw_, index)); }
Status SqliteStmt::bind_text(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's view or vector need not
  // outlive the binding.
  return check(sqlite3_bind_text64(raw_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status SqliteStmt::bind_double(int index, double value) { return check(sqlite3_bind_double(raw_, index, value)); }
Status SqliteStmt::bind_int64(int index, int64_t value) { return check(sqlite3_bind_int64(raw_, index, value)); }
Status SqliteStmt::bind_blob(int index, const std::vector<unsigned char>& bytes) {
  return check(sqlite3_bind_blob64(raw_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
}

Result<bool> SqliteStmt::step() {
  int rc = sqlite3_step(raw_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, an interruption from a passed deadline among them, becomes an error.
  return error_of(sqlite3_db_handle(raw_));
}

void SqliteStmt::reset() {
  // Reset alone keeps bound values; clearing them too leaves every parameter NULL on the next run
  // until bound again.
  sqlite3_reset(raw_);
  sqlite3_clear_bindings(raw_);
}

bool SqliteStmt::read_only() const { return sqlite3_stmt_readonly(raw_) != 0; }

int SqliteStmt::column_count() const { return sqlite3_column_count(raw_); }
std::string SqliteStmt::column_name(int column) const {
  const char* name = sqlite3_column_name(raw_, column);
  return name ? name : "";
}
StorageClass SqliteStmt::column_type(int column) const {
  // The enum's values 1 to 5 are SQLite's own type codes, so a plain cast maps them.
  return static_cast<StorageClass>(sqlite3_column_type(raw_, column));
}
int64_t SqliteStmt::column_int64(int column) const { return sqlite3_column_int64(raw_, column); }
double SqliteStmt::column_double(int column) const { return sqlite3_column_double(raw_, column); }
std::string_view SqliteStmt::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(raw_, column);
  // The pointer is fetched before the size, the order SQLite asks for when a conversion may
  // happen; the view lasts only until the statement steps, resets or is finalized.
  int size = sqlite3_column_bytes(raw_, column);
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text), static_cast<size_t>(size)};
}
std::vector<unsigned char> SqliteStmt::column_blob(int column) const {
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(raw_, column));
  int size = sqlite3_column_bytes(raw_, column);
  if (data == nullptr) return {};
  return {data, data + size};
}

// ---- SqliteDb

Result<std::unique_ptr<SqliteDb>> SqliteDb::open(const std::filesystem::path& path, bool create,
                                                  size_t statement_cache) {
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's locking of the connection, so each connection is for one thread at a
  // time; PRIVATECACHE keeps it off any shared cache.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // The library reads names starting with "file:" as URIs; a relative path
  // gets "./" so a file name is always just a file name.
  std::string name = path.is_relative() ? "./" + path.string() : path.string();
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may return a handle even when opening fails: its message is used then, otherwise the
    // generic text for the code, and the handle is closed either way.
    Error error = db ? error_of(db) : database_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return error;
  }
  // With extended codes on, a failure reports e.g. 1555 instead of its primary code.
  sqlite3_extended_result_codes(db, 1);
  std::unique_ptr<SqliteDb> opened(new SqliteDb(db, statement_cache));
  // The library has the file open now: this is the file the path named.
  opened->path_ = path;
  // Records what the path named at opening, the reference check_still_at_path compares with; it
  // stays empty when the file could not be examined.
  opened->opened_ = identity_at(path);
  return opened;
}

Result<std::unique_ptr<SqliteDb>> SqliteDb::open_immutable(const std::filesystem::path& path) {
  // As a URI, so that the parameter can be given; the path is percent-encoded
  // except for the characters a URI path keeps as they are.
  std::string uri = "file:";
  static const char* kHex = "0123456789ABCDEF";
  // Made absolute so the URI names the same file whatever the working directory; every other byte
  // is written as '%' and two hex digits, e.g. a space, 0x20, gives 0x20 >> 4 = 2 and 0x20 & 0xF =
  // 0, so "%20".
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  // immutable=1 tells SQLite the file cannot change, so it takes no locks and reads no log file.
  uri += "?immutable=1";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    Error error = db ? error_of(db) : database_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  return std::unique_ptr<SqliteDb>(new SqliteDb(db, 0));
}

SqliteDb::~SqliteDb() {
  // The index holds iterators into the list, so it is emptied first; statements are finalized
  // before the connection so the close is not deferred.
  cache_index_.clear();
  cache_.clear();  // statements go before the connection
  sqlite3_close_v2(db_);
}

Status SqliteDb::exec(const std::string& sql) {
  PreparedScript script(db_, sql);
  // Statement i runs to completion before statement i+1 is prepared, which is what lets a later
  // statement use a table an earlier one created; the first error ends the run, leaving earlier
  // effects in place.
  for (size_t i = 0;; ++i) {
    auto stmt = script.statement(i);
    if (!stmt) return std::move(stmt).take_error();
    if (*stmt == nullptr) return {};
    for (;;) {
      auto row = (*stmt)->step();
      if (!row) return std::move(row).take_error();
      if (!*row) break;
    }
  }
}

Result<SqliteStmt*> PreparedScript::statement(size_t index) {
  // Prepares only up to `index`: asking for index 2 of "A; B; C" with nothing prepared yet
  // prepares all three in order, and asking again reuses them.
  while (index >= statements_.size()) {
    if (complete_) return nullptr;
    const char* start = sql_.data() + prepared_to_;
    const char* end = sql_.data() + sql_.size();
    if (start >= end) {
      complete_ = true;
      return nullptr;
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // The length bound keeps SQLite inside sql_; PERSISTENT hints that the statement will be kept
    // and reused.
    int rc = sqlite3_prepare_v3(db_, start, static_cast<int>(end - start), SQLITE_PREPARE_PERSISTENT, &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return error_of(db_);
    }
    // `tail` points just past the statement prepared, so the next round starts there.
    prepared_to_ = tail ? static_cast<size_t>(tail - sql_.data()) : sql_.size();
    if (raw != nullptr) statements_.push_back(std::make_unique<SqliteStmt>(raw));  // null: only blanks or a comment
    // A tail that made no progress means nothing more can be parsed, which also ends the text.
    if (tail == nullptr || tail <= start) complete_ = true;
  }
  return statements_[index].get();
}

void PreparedScript::reset() {
  for (auto& stmt : statements_) stmt->reset();
}

PreparedScript& SqliteDb::prepare_cached(const std::string& sql) {
  // On a hit the entry moves to the front, where splice keeps the stored iterator valid so the
  // index needs no update, and the script is reset to run anew.
  auto found = cache_index_.find(sql);
  if (found != cache_index_.end()) {
    cache_.splice(cache_.begin(), cache_, found->second);
    found->second->second.reset();
    return found->second->second;
  }
  // A capacity of 0 still keeps the one in use, so the caller's reference holds.
  while (!cache_.empty() && cache_.size() >= std::max<size_t>(cache_capacity_, 1)) {
    cache_index_.erase(cache_.back().first);
    cache_.pop_back();
  }
  cache_.emplace_front(std::piecewise_construct, std::forward_as_tuple(sql), std::forward_as_tuple(db_, sql));
  cache_index_[sql] = cache_.begin();
  return cache_.front().second;
}

void SqliteDb::set_busy_timeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
void SqliteDb::count_commits(std::shared_ptr<std::atomic<uint64_t>> counter) {
  commit_counter_ = std::move(counter);
  // The lambda captures nothing; the unary plus turns it into the plain function pointer the C
  // hook takes, and the counter arrives as its void* argument.
  auto on_commit = [](void* counter) -> int {
    static_cast<std::atomic<uint64_t>*>(counter)->fetch_add(1);
    return 0;  // let the commit go on
  };
  // Keeping the shared_ptr in commit_counter_ keeps the counter alive while the hook may fire; a
  // null counter removes the hook.
  sqlite3_commit_hook(db_, commit_counter_ ? +on_commit : nullptr, commit_counter_.get());
}
int64_t SqliteDb::changes() const { return sqlite3_changes64(db_); }
int64_t SqliteDb::total_changes() const { return sqlite3_total_changes64(db_); }
int64_t SqliteDb::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool SqliteDb::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void SqliteDb::set_deadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
  deadline_passed_ = false;
  // The handler runs every 200 steps of SQLite's engine; returning 1 makes SQLite interrupt the
  // running statement, and deadline_passed_ records why.
  sqlite3_progress_handler(
      db_, 200,
      [](void* data) -> int {
        auto* self = static_cast<SqliteDb*>(data);
        if (std::chrono::steady_clock::now() < self->deadline_) return 0;
        self->deadline_passed_ = true;
        return 1;
      },
      this);
}

// Removes the handler; deadline_passed_ keeps its value until the next set_deadline.
void SqliteDb::clear_deadline() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
std::string SqliteDb::last_error() const { return error_of(db_).message; }

Status SqliteDb::check_still_at_path() const {
  // No identity was recorded at opening, so there is nothing to compare and the check passes.
  if (!opened_) return {};
  return pell::check_still_at_path(path_, *opened_);
}

}  // namespace pell

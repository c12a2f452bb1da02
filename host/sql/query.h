// The `execute` and `select` rules: how JSON values bind to placeholders and how
// result values become JSON. Runs on a connection's worker thread.
#pragma once

#include <string>
#include <vector>

#include "host/core/json.h"
#include "host/core/result.h"
#include "host/sql/sqlite.h"

namespace pell {

struct ExecuteOutcome {
  uint64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// Runs every statement of `query` in order with `values` bound by the
// placeholder rules; rows are dropped.
Result<ExecuteOutcome> execute_query(SqliteDb& db, const std::string& query, const std::vector<Json>& values);
// Runs every statement of `query` and answers every row as an object.
Result<Json> select_query(SqliteDb& db, const std::string& query, const std::vector<Json>& values);

// True when no statement of `query` writes (as SQLite judges it), so running it
// takes no write lock and never waits for another writer. A text that fails to
// prepare counts as reading: it fails before any statement of it writes.
bool query_only_reads(SqliteDb& db, const std::string& query);

// The compact JSON text an array or object binds as (keys in byte order at every depth).
std::string bound_json_text(const Json& value);

}  // namespace pell

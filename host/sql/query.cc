/*
 * Runs a query text of one or more statements on a SqliteDb, binds JSON values to its placeholders
 * and turns result rows back into JSON. to_bound converts each value once into a Bound.
 * bind_statement then matches each placeholder to a value by its number. run_query steps every
 * statement of the cached script and hands each row to a callback. execute_query drops the rows
 * and keeps change counts and the last insert id, while select_query collects each row as an
 * object keyed by column name.
 */
#include "query.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace pell {

namespace {

// A JSON value reduced to one of the three forms the binder passes to SQLite; a default Bound is
// Null.
struct Bound {
  enum Kind { Null, Text, Real } kind = Null;
  std::string text;
  double real = 0;
};

// Every JSON number, integer or not, becomes a double. Booleans bind as the text true or false,
// and arrays and objects as their key-sorted JSON text. Null and any other type give a default
// Bound, which binds as NULL.
Bound to_bound(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return {Bound::Text, value.get<std::string>()};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return {Bound::Real, {}, value.get<double>()};
    case Json::value_t::boolean:
      return {Bound::Text, value.get<bool>() ? "true" : "false"};
    case Json::value_t::array:
    case Json::value_t::object:
      return {Bound::Text, bound_json_text(value)};
    default:
      return {};
  }
}

Status bind_one(SqliteStmt& stmt, int index, const Bound& value) {
  switch (value.kind) {
    case Bound::Text:
      return stmt.bind_text(index, value.text);
    case Bound::Real:
      return stmt.bind_double(index, value.real);
    default:
      return stmt.bind_null(index);
  }
}

// Parses the digits after "?" or "$". Zero or too many digits name no value:
// the placeholder stays unbound like one past the end.
std::optional<size_t> placeholder_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  size_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A number too large for size_t becomes its maximum, so it lands past the end of any value list
  // instead of failing.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<size_t>::max();
  return n;
}

// Binds one statement. `next_anonymous` counts the bare "?" across the
// statements of one text.
Status bind_statement(SqliteStmt& stmt, const std::vector<Bound>& values, size_t& next_anonymous) {
  int count = stmt.parameter_count();
  for (int i = 1; i <= count; ++i) {
    const char* raw_name = stmt.parameter_name(i);
    size_t n = 0;
    // A null name is a bare "?": it takes the next value in order, continuing the count from
    // earlier statements, so "SELECT ?; SELECT ?" binds values 1 and 2.
    if (raw_name == nullptr) {
      n = ++next_anonymous;
    } else {
      std::string_view name(raw_name);
      std::optional<size_t> number;
      if (name.front() == '?') {
        number = placeholder_number(name.substr(1));
      } else if (name.front() == '$') {
        number = placeholder_number(name.substr(1));
        if (!number) {
          return make_error(database_protocol_error_text(
              "parameters with non-integer names are not currently supported: " + std::string(name)));
        }
      } else {
        return make_error(database_protocol_error_text("unsupported SQL parameter format: " + std::string(name)));
      }
      n = number.value_or(0);
    }
    // A number past the values (or 0) leaves this and the later placeholders unbound: NULL.
    if (n == 0 || n > values.size()) break;
    // With two values, "$1, $3, $2" binds $1, then stops at $3, so $2 stays NULL as well.
    if (Status bound = bind_one(stmt, i, values[n - 1]); !bound.ok()) return bound;
  }
  return {};
}

// Reads the length of each sequence from its lead byte: 110xxxxx takes one continuation byte,
// 1110xxxx two and 11110xxx three. Any other lead, a stray continuation byte or a sequence cut off
// by the end fails.
bool valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // All continuation bytes must lie inside the text; with i + extra equal to the size, the last
    // one would be past the end.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // For C3 A9, cp starts at 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// Non-finite reals and text that is not valid UTF-8 come back as null, since JSON can hold
// neither. A blob becomes an array of its byte values, and NULL or an unknown class gives null.
Json column_value(SqliteStmt& stmt, int column) {
  switch (stmt.column_type(column)) {
    case StorageClass::Integer:
      return stmt.column_int64(column);
    case StorageClass::Real: {
      double v = stmt.column_double(column);
      return std::isfinite(v) ? Json(v) : Json(nullptr);
    }
    case StorageClass::Text: {
      std::string_view text = stmt.column_text(column);
      return valid_utf8(text) ? Json(std::string(text)) : Json(nullptr);
    }
    case StorageClass::Blob: {
      Json bytes = Json::array();
      for (unsigned char b : stmt.column_blob(column)) bytes.push_back(b);
      return bytes;
    }
    default:
      return nullptr;
  }
}

// Runs every statement of the text; `on_row` sees each row.
template <class OnRow>
Result<ExecuteOutcome> run_query(SqliteDb& db, const std::string& query, const std::vector<Json>& values,
                                 OnRow on_row) {
  std::vector<Bound> bound;
  bound.reserve(values.size());
  for (const auto& v : values) bound.push_back(to_bound(v));

  // The prepared script is cached on the connection, so each statement is reset after use, even
  // after a failed step, to leave it ready for the next run.
  PreparedScript& script = db.prepare_cached(query);
  ExecuteOutcome outcome;
  size_t next_anonymous = 0;
  for (size_t i = 0;; ++i) {
    auto stmt = script.statement(i);
    if (!stmt) return std::move(stmt).take_error();
    if (*stmt == nullptr) break;
    if (Status b = bind_statement(**stmt, bound, next_anonymous); !b.ok()) return std::move(b).take_error();
    int64_t before = db.total_changes();
    for (;;) {
      auto row = (*stmt)->step();
      if (!row) {
        (*stmt)->reset();
        return std::move(row).take_error();
      }
      if (!*row) break;
      on_row(**stmt);
    }
    // Only a statement that changed rows counts its own changes (a SELECT or
    // CREATE after an UPDATE would otherwise count the UPDATE again).
    if (db.total_changes() != before) outcome.rows_affected += static_cast<uint64_t>(db.changes());
    (*stmt)->reset();
  }
  // The connection's latest insert rowid, which may come from an earlier query when this text
  // inserted nothing.
  outcome.last_insert_id = db.last_insert_rowid();
  return outcome;
}

}  // namespace

bool query_only_reads(SqliteDb& db, const std::string& query) {
  PreparedScript& script = db.prepare_cached(query);
  for (size_t i = 0;; ++i) {
    auto stmt = script.statement(i);
    // An empty text, or a statement that fails to prepare, ends the scan with true; the first
    // statement that writes gives false.
    if (!stmt || *stmt == nullptr) return true;
    if (!(*stmt)->read_only()) return false;
  }
}

std::string bound_json_text(const Json& value) {
  // The sorted JSON type orders object keys by their bytes at every depth.
  return SortedJson(value).dump();
}

Result<ExecuteOutcome> execute_query(SqliteDb& db, const std::string& query, const std::vector<Json>& values) {
  return run_query(db, query, values, [](SqliteStmt&) {});
}

Result<Json> select_query(SqliteDb& db, const std::string& query, const std::vector<Json>& values) {
  Json rows = Json::array();
  auto ran = run_query(db, query, values, [&](SqliteStmt& stmt) {
    Json row = Json::object();
    int count = stmt.column_count();
    // Columns sharing a name keep only the last one's value in the row object.
    for (int c = 0; c < count; ++c) row[stmt.column_name(c)] = column_value(stmt, c);
    rows.push_back(std::move(row));
  });
  if (!ran) return std::move(ran).take_error();
  return rows;
}

}  // namespace pell

// Errors are values: a Result holds either a value or one error: its text, and
// the kind of failure that decisions read (the text is for people).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pell {

enum class ErrorKind {
  Other,
  NotFound,  // the thing asked for does not exist
  Conflict,  // someone else changed it first
  Busy,      // someone else holds it for now (a lock, the database); trying later may succeed
  // A file could not be stored (host/sql/storage_failure.h names them for the user):
  DiskFull,  // the disk has no room left, or the user's quota is used up
  ReadOnly,  // the file or its folder may not be written
  Gone,      // the data folder is gone (deleted, renamed, its disk removed)
  // A database file that cannot be opened as this program's:
  NotADatabase,  // the file is no database at all
  Damaged,       // its pages are damaged
  NewerVersion,  // a newer version of the program wrote it
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::Other) {
  return Error{std::move(message), kind};
}

// The same failure, its text led by `context` ("while executing migrations: ").
inline Error with_context(const std::string& context, Error error) {
  error.message.insert(0, context);
  return error;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or one error.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  static Status success() { return {}; }

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_->message; }
  ErrorKind error_kind() const { return error_->kind; }
  Error take_error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

}  // namespace pell

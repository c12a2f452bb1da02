// An incremental reader of a server-sent event stream (the event stream
// format of the HTML standard). Only the data of each event is passed on;
// event names, comments, identifiers and retry fields play no part.
// Not thread-safe: one reader belongs to one transfer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell::ai {

// The longest line, and the most data of one event, a stream may send.
inline constexpr size_t kMaxStreamLineBytes = 1024 * 1024;

class SseReader {
 public:
  // Gets the data of one event; returns false to stop reading.
  using DataHandler = std::function<bool(std::string data)>;

  // Reads the next piece of the body, calling `on_data` for each event it
  // completes, in order. Fails when a line is not valid UTF-8, or a line or
  // an event's data grows past kMaxStreamLineBytes (so memory stays bounded
  // whatever the server sends). Returns
  // success with stopped() true once `on_data` asked to stop; later pieces
  // are then ignored.
  Status feed(std::string_view bytes, const DataHandler& on_data);
  bool stopped() const { return stopped_; }

 private:
  Status line_done(const DataHandler& on_data);

  std::string line_;
  std::string data_;
  bool has_data_ = false;
  bool after_cr_ = false;  // a CR ended the last line; a LF right after belongs to it
  bool at_start_ = true;   // a byte order mark may open the stream
  bool stopped_ = false;
};

}  // namespace pell::ai

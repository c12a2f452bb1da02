/*
 * Splits incoming bytes into lines and turns them into event data. The state lives in the reader
 * between feed calls: the partial line, the data gathered so far, whether a CR just ended a line,
 * and whether the first line has been seen. feed ends a line at a CR, an LF or a CRLF and hands it
 * to line_done. line_done appends data fields and passes the gathered data to the handler at each
 * blank line.
 */
#include "sse_reader.h"

#include "utf8.h"

namespace pell::ai {

Status SseReader::feed(std::string_view bytes, const DataHandler& on_data) {
  for (char c : bytes) {
    // Checked before every byte, so bytes after a stop are dropped even within the same piece.
    if (stopped_) return {};
    if (after_cr_) {
      after_cr_ = false;
      // A CR at the end of one piece followed by an LF at the start of the next still counts as
      // one line end.
      if (c == '\n') continue;
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      Status done = line_done(on_data);
      if (!done.ok()) return done;
      continue;
    }
    line_ += c;
    // The check comes after appending, so a line of exactly 1048576 bytes passes and one byte more
    // fails; 1048576 / (1024 × 1024) gives "1 MiB".
    if (line_.size() > kMaxStreamLineBytes) {
      return make_error("an event-stream line is longer than " + std::to_string(kMaxStreamLineBytes / (1024 * 1024)) +
                        " MiB");
    }
  }
  return {};
}

Status SseReader::line_done(const DataHandler& on_data) {
  std::string line;
  line.swap(line_);
  // The whole line is checked at once, so a multibyte character split across two feed calls still
  // passes.
  if (!is_valid_utf8(line)) return make_error("invalid UTF-8 in the event stream");
  if (at_start_) {
    at_start_ = false;
    // A byte order mark is removed only at the start of the first line.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  }
  if (line.empty()) {
    // A blank line with no data, such as a second blank line or an event of only comments, passes
    // nothing on.
    if (!has_data_) return {};
    std::string data;
    data.swap(data_);
    has_data_ = false;
    // Removes only the newline added after the last data line, so "data: a", "data: b" and a blank
    // line give "a\nb".
    if (!data.empty() && data.back() == '\n') data.pop_back();
    if (!on_data(std::move(data))) stopped_ = true;
    return {};
  }
  if (line.front() == ':') return {};  // a comment
  // A line without a colon is a field name with an empty value, so a bare "data" line adds an
  // empty line to the data.
  size_t colon = line.find(':');
  std::string_view field = std::string_view(line).substr(0, colon);
  std::string_view value;
  if (colon != std::string::npos) {
    value = std::string_view(line).substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    // The +1 counts the newline appended below.
    if (data_.size() + value.size() + 1 > kMaxStreamLineBytes) {
      return make_error("an event-stream event holds more than " +
                        std::to_string(kMaxStreamLineBytes / (1024 * 1024)) + " MiB of data");
    }
    data_.append(value);
    data_ += '\n';
    has_data_ = true;
  }
  return {};
}

}  // namespace pell::ai

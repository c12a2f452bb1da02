/*
 * Formats a page's console message as one line "[Page label] level: message". Control bytes are
 * escaped, and the message is cut at kPageConsoleMaxBytes without splitting a UTF-8 character,
 * with an ellipsis when cut.
 */
#include "page_console.h"

#include <cstdio>

namespace pell {
namespace {

// The end of the longest prefix of at most `limit` bytes that does not split
// a UTF-8 sequence.
std::size_t character_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string page_console_line(std::string_view label, std::string_view level, std::string_view message) {
  const std::size_t kept = character_boundary(message, kPageConsoleMaxBytes);
  std::string line = "[Page ";
  append_escaped(line, label);
  line += "] ";
  append_escaped(line, level);
  line += ": ";
  append_escaped(line, message.substr(0, kept));
  if (kept < message.size()) line += "…";
  return line;
}

}  // namespace pell

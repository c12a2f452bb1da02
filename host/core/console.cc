/*
 * Appends the newline, then writes and flushes under flockfile, so other threads' stdio calls
 * cannot split the line.
 */
#include "host/core/console.h"

#include <string>

namespace pell {

void console_line(std::FILE* stream, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}

}  // namespace pell

// One whole console line on standard output or standard error, written under
// the stream's lock so lines from different threads never interleave.
#pragma once

#include <cstdio>
#include <string>

namespace pell {

inline void console_line(FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}

inline void stdout_line(const std::string& text) { console_line(stdout, text); }
inline void stderr_line(const std::string& text) { console_line(stderr, text); }

}  // namespace pell

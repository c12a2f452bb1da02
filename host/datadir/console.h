// One whole console line on standard output, written under the stream's lock so
// lines from different threads never interleave.
#pragma once

#include <cstdio>
#include <string>

namespace pell {

inline void stdout_line(const std::string& text) {
  std::string line = text + "\n";
  flockfile(stdout);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  funlockfile(stdout);
}

}  // namespace pell

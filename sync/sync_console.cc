#include "sync/sync_console.h"

#include <cstdio>

namespace pell {

namespace {
// Written under the stream's lock so lines from overlapping runs never interleave.
void write_line(FILE* stream, const std::string& text) {
  std::string line = "[Sync] " + text + "\n";
  flockfile(stream);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  funlockfile(stream);
}
}  // namespace

void sync_log(const std::string& text) { write_line(stdout, text); }
void sync_log_error(const std::string& text) { write_line(stderr, text); }

}  // namespace pell

#include "console.h"

#include <cstdio>
#include <mutex>

namespace pell::ai {

namespace {
std::mutex console_mu;

void write_line(std::FILE* stream, const std::string& line) {
  std::string whole = line + "\n";
  std::lock_guard lock(console_mu);
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
}  // namespace

void Console::print_out(const std::string& line) const {
  if (out) {
    out(line);
  } else {
    write_line(stdout, line);
  }
}

void Console::print_err(const std::string& line) const {
  if (err) {
    err(line);
  } else {
    write_line(stderr, line);
  }
}

}  // namespace pell::ai

// One whole console line on standard output or standard error, written under
// the stream's lock so lines from different threads never interleave.
#pragma once

#include <cstdio>
#include <string_view>

namespace pell {

void console_line(std::FILE* stream, std::string_view text);

inline void stdout_line(std::string_view text) { console_line(stdout, text); }
inline void stderr_line(std::string_view text) { console_line(stderr, text); }

}  // namespace pell

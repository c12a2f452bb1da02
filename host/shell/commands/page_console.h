// The pages' console on the host's standard error: what a page's errors and
// warnings become as one line with the label of the window they came from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pell {

// A message longer than this (in bytes) is cut, at a character boundary.
inline constexpr std::size_t kPageConsoleMaxBytes = 4000;

// "[Page main] error: <message>": the message with every control character
// escaped (a stack's line breaks as "\n"), so one call gives one line, cut to
// kPageConsoleMaxBytes with "…" at its end.
std::string page_console_line(std::string_view label, std::string_view level, std::string_view message);

}  // namespace pell

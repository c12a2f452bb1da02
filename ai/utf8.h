// UTF-8 checks for bytes that arrive from the network.
#pragma once

#include <string>
#include <string_view>

namespace pell::ai {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` decoded as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `text` cut after `max_chars` characters, the cut said with how much was left
// out; whole when it is not longer. So a failure text or console line never
// repeats more than a few hundred characters of what a server sent.
std::string shortened(std::string_view text, size_t max_chars);

}  // namespace pell::ai

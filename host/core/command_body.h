// The JSON body of a command call as the transport receives it. Shared by the
// program's own transport and the test host, so both refuse the same input.
#pragma once

#include <cstddef>
#include <string>

#include "json.h"
#include "result.h"

namespace pell {

inline constexpr size_t kMaxCommandBodyBytes = 64u << 20;  // generous: a whole import fits
inline constexpr int kMaxCommandJsonDepth = 512;            // deeper nesting could exhaust the stack later

// A blank body is {}; invalid JSON or nesting beyond the limit is an error text.
Result<Json> parse_command_body(const std::string& body);

}  // namespace pell

// The synchronisation's console lines: one whole line each, tagged "[Sync] ".
// No line may carry the WebDAV password.
#pragma once

#include <string>

namespace pell {

// "[Sync] " + text on standard output.
void sync_log(const std::string& text);
// "[Sync] " + text on standard error.
void sync_log_error(const std::string& text);

}  // namespace pell

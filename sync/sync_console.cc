/*
 * Tags each line "[Sync] ", for standard output or, for errors, standard error.
 */
#include "sync/sync_console.h"

#include "host/core/console.h"

namespace pell {

void sync_log(const std::string& text) { stdout_line("[Sync] " + text); }
void sync_log_error(const std::string& text) { stderr_line("[Sync] " + text); }

}  // namespace pell

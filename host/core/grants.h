// Capability grants: which command identifiers which window labels may call.
// Only the program's own local pages may call anything.
#pragma once

#include <string>
#include <vector>

#include "result.h"

namespace pell {

// The seven window labels that every grant names.
const std::vector<std::string>& granted_window_labels();
// Every granted identifier ("plugin:NAME|COMMAND"), in table order.
const std::vector<std::string>& granted_commands();

// Allowed when a grant for exactly `identifier` lists `window_label` and the call
// is local; otherwise "Command <identifier> not allowed by ACL".
Status check_grant(const std::string& identifier, const std::string& window_label, bool local);

}  // namespace pell

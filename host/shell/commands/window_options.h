// The options of `webview|create_webview_window` as the page sends them
// (camelCase keys, logical pixels), read into a WindowOptions.
#pragma once

#include "host/core/json.h"
#include "host/core/result.h"
#include "host/core/window_types.h"

namespace pell {

// Reads `options`; `label` must be a valid label (letters, digits, '-', '/',
// ':' and '_'). Unknown keys are ignored; a key of the wrong kind fails with
// its name. Absent keys keep the WindowOptions defaults.
Result<WindowOptions> parse_window_options(const Json& options);

}  // namespace pell

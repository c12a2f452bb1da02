// This device's own name among the devices that sync one server folder: 32
// random hexadecimal digits made on first use and kept in the program's
// configuration folder (sync_device_id), so two computers never share it,
// whatever their host names and data-folder paths. It names the owner of the
// folder locks this device takes. Runs on a run's blocking-pool thread.
#pragma once

#include <string>

#include "host/core/result.h"

namespace pell {

class App;

inline constexpr char kSyncDeviceIdFile[] = "sync_device_id";

// The kept id, or a new one stored for next time. Error: the system's text
// when none can be kept (the run then has no name to find its own locks by).
Result<std::string> sync_device_id(App& app);

}  // namespace pell

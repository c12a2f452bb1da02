// What the bridge answers, apart from the sockets:
//   POST /invoke            {"cmd": "plugin:NAME|CMD", "args": {...}, "window"?: label}
//   POST /__ipc__/<cmd>     the program's own transport: the body is the arguments
//        both: 200 + the JSON value, or 400 + the error text as a JSON string
//   POST /emitted           200 + what the plugins sent to pages since the last call
//   POST /reset             200 + true once a fresh database is open
// Every request carries the run's token, as the first path segment
// ("/<token>/invoke") or in the header X-Pell-Token; without it: 403.
#pragma once

#include <string>

#include "bridge_host.h"
#include "host/core/command_body.h"
#include "http.h"

namespace pell::bridge {

HttpResponse handle_request(BridgeHost& host, const std::string& token, const HttpRequest& request);

}  // namespace pell::bridge

// `SyncOptions`, the `options` argument of `start_sync`, and the check that
// turns them into a WebDAV client. Every step of a run builds its own client
// from the same options. Thread-safe (no shared state).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/result.h"
#include "sync/webdav_client.h"

namespace pell {

// All values are texts; keys other than protocol, url, username, password and
// force are carried along and ignored.
using SyncOptions = std::map<std::string, std::string>;

// `text` without Unicode white space at either end.
std::string trim_unicode_space(std::string_view text);

// The trimmed value of `key`, or `message` when it is absent or blank.
Result<std::string> required_option(const SyncOptions& options, const std::string& key, const std::string& message);

// Checks protocol, url, username and password in that order and returns a
// connected client, or the first check's message. A malformed URL prints
// "[Sync] webdav url error: <parser text>" on standard error. Sends no request.
Result<std::unique_ptr<WebDavClient>> sync_client_from_options(const SyncOptions& options);

}  // namespace pell

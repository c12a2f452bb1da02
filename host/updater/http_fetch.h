// Blocking HTTPS GET over libcurl for the updater: the feed and the package.
// Only https is spoken, redirects included, so nothing of an update travels in
// the clear. Certificates are checked against the system's roots, or against
// `ca_file` when one is given. Every answer is bounded in size and in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell::updater {

struct FetchRequest {
  std::string url;
  std::string accept;   // the Accept header; empty sends none of ours
  std::string ca_file;  // empty: the system's roots
  uint64_t max_bytes = 0;                 // a longer body fails the fetch
  std::chrono::milliseconds max_time{0};  // the whole transfer, connecting included
  // Once the response's head has arrived: its length when it gave one.
  std::function<void(std::optional<uint64_t> content_length)> on_start;
  // For every piece of the body, with its size.
  std::function<void(size_t chunk_length)> on_chunk;
};

// True for an address that names the https scheme.
bool is_https(std::string_view url);

// The body of a 2xx answer; any other status, a transport failure, a body past
// `max_bytes` or a transfer past `max_time` gives a text.
Result<std::string> fetch(const FetchRequest& request);

// The same, the body written to `fd` as it arrives instead of held in memory.
Status fetch_to_file(const FetchRequest& request, int fd);

}  // namespace pell::updater

// Blocking HTTP GET over libcurl for the updater: the feed and the package.
// Certificates are checked against the system's roots, or against `ca_file`
// when one is given; only http and https are followed.
#pragma once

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
  // Once the response's head has arrived: its length when it gave one.
  std::function<void(std::optional<uint64_t> content_length)> on_start;
  // For every piece of the body, with its size.
  std::function<void(size_t chunk_length)> on_chunk;
};

// The body of a 2xx answer; any other status or a transport failure gives a text.
Result<std::string> fetch(const FetchRequest& request);

}  // namespace pell::updater

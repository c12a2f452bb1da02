// The update feed: a JSON document naming the newest version and its package,
// either per platform under `platforms` ("linux-x86_64": {url, signature}) or
// as `url` and `signature` at the top level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/core/json.h"
#include "host/core/result.h"

namespace pell::updater {

// This build's key under `platforms`.
constexpr const char* kPlatformKey = "linux-x86_64";

struct UpdateFeed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64 text of a .minisig file
  Json raw;
};

// Fails with the reason for a text that is not a JSON object, a version that is
// not a semantic version, or a package without a URL or a signature.
Result<UpdateFeed> parse_update_feed(std::string_view body, std::string_view platform = kPlatformKey);

// Semantic-version precedence: negative, zero or positive as a is lower, equal
// or higher than b; nullopt when either is not a semantic version.
std::optional<int> compare_semver(std::string_view a, std::string_view b);

// Replaces {{current_version}}, {{target}} and {{arch}} in an endpoint.
std::string expand_endpoint(std::string endpoint, std::string_view current_version);

}  // namespace pell::updater

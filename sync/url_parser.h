// A parser for absolute URLs that follows the URL Standard's basic URL parser
// (no base URL): scheme, authority with credentials, host (domain, IPv4, IPv6 or
// opaque host), port, then path, query and fragment.
//
// It serves as the check of a typed server address: a failure names the
// standard's validation error ("host-missing", "port-out-of-range", ...).
// Non-fatal validation errors are accepted silently, as the standard does.
//
// Domains are mapped to ASCII by ICU's UTS 46 processing with the standard's
// flags (nontransitional, CheckBidi, CheckJoiners, no STD3 rules; hyphen and
// length errors ignored). Thread-safe (pure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace pell {

struct ParsedUrl {
  std::string scheme;    // lower case, without ':'
  std::string username;  // as typed
  std::string password;  // as typed
  // Serialised host: a lower-case ASCII domain, dotted IPv4, "[...]" compressed
  // IPv6, an opaque host, or empty. Absent for URLs without authority.
  std::optional<std::string> host;
  std::optional<uint16_t> port;  // absent when missing or the scheme's default
  std::string path;              // the rest up to '?' or '#', as typed
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Parses `input` as an absolute URL. The error text starts with the name of the
// validation error that made parsing fail, followed by ": " and a short
// explanation, e.g. "port-invalid: the port contains a character that is not a digit".
Result<ParsedUrl> parse_absolute_url(std::string_view input);

}  // namespace pell

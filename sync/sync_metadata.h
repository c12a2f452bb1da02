// `SyncMetadata`: the record that guards a synchronisation, and the format of
// sync_metadata.json (compact JSON, keys `version`, `timestamp`, `size`, `md5`
// in that order). Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/core/json.h"
#include "host/core/result.h"
#include "sync/md5.h"  // the digest the record carries

namespace pell {

struct SyncMetadata {
  uint32_t version = 0;    // sync counter
  uint64_t timestamp = 0;  // whole seconds since 1970 UTC
  uint64_t size = 0;       // bytes of the database file
  std::string md5;         // 32 lower-case hex digits, or empty

  bool operator==(const SyncMetadata&) const = default;
};

// The record as a JSON object, fields in their order.
Json sync_metadata_value(const SyncMetadata& metadata);
// The compact form: {"version":1,"timestamp":2,"size":3,"md5":"..."}.
std::string sync_metadata_to_json(const SyncMetadata& metadata);

// Reads an object with exactly one of each of the four keys (any order, other
// keys ignored) or an array of the four values in field order. Numbers must be
// non-negative integers that fit their field. The error text is the reader's.
Result<SyncMetadata> parse_sync_metadata(std::string_view text);

}  // namespace pell

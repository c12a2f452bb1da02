/*
 * Converts the sync record (version, timestamp, size, md5) to and from JSON text. Writing always
 * gives an object with the four fields. Reading accepts that object, ignoring other keys, or an
 * array of four values in the same order. Both shapes go through from_values, which checks the
 * fields in that order and returns the first error as a message.
 */
#include "sync/sync_metadata.h"

#include <array>
#include <set>

#include "host/core/json.h"

namespace pell {

namespace {

// Index i ties an array element, an object key and from_values' values[i] to the same field, so
// this order is the array format.
constexpr std::array<const char*, 4> kFields = {"version", "timestamp", "size", "md5"};

// The reader's own message without nlohmann's "[json.exception...] " tag.
std::string reader_message(const std::exception& e) {
  // For example "[x] bad input" becomes "bad input". Only text up to the first "] " is cut, and
  // text without "] " is kept whole.
  std::string text = e.what();
  if (!text.empty() && text[0] == '[') {
    size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

// Only integer JSON numbers pass, so 1.0 or "5" is a type error. Negative numbers parse as signed,
// hence the second branch: -1 fails v < 0, and 4294967296 exceeds UINT32_MAX for version.
Result<uint64_t> read_unsigned(const Json& value, const char* field, uint64_t max, const char* expected) {
  if (!value.is_number_integer()) {
    return make_error(std::string("invalid type for `") + field + "`: expected " + expected);
  }
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > max) return make_error(std::string("invalid value for `") + field + "`: expected " + expected);
    return v;
  }
  int64_t v = value.get<int64_t>();
  if (v < 0 || static_cast<uint64_t>(v) > max) {
    return make_error(std::string("invalid value for `") + field + "`: expected " + expected);
  }
  return static_cast<uint64_t>(v);
}

Result<SyncMetadata> from_values(const std::array<const Json*, 4>& values) {
  SyncMetadata m;
  auto version = read_unsigned(*values[0], kFields[0], UINT32_MAX, "an unsigned 32-bit integer");
  if (!version) return std::move(version).take_error();
  auto timestamp = read_unsigned(*values[1], kFields[1], UINT64_MAX, "an unsigned 64-bit integer");
  if (!timestamp) return std::move(timestamp).take_error();
  auto size = read_unsigned(*values[2], kFields[2], UINT64_MAX, "an unsigned 64-bit integer");
  if (!size) return std::move(size).take_error();
  // md5 is only checked to be a string, never its length or characters.
  if (!values[3]->is_string()) return make_error("invalid type for `md5`: expected a string");
  m.version = static_cast<uint32_t>(*version);
  m.timestamp = *timestamp;
  m.size = *size;
  m.md5 = values[3]->get<std::string>();
  return m;
}

}  // namespace

Json sync_metadata_value(const SyncMetadata& m) {
  Json json = Json::object();
  json["version"] = m.version;
  json["timestamp"] = m.timestamp;
  json["size"] = m.size;
  json["md5"] = m.md5;
  return json;
}

std::string sync_metadata_to_json(const SyncMetadata& m) {
  // The output is compact, and invalid UTF-8 in md5 is replaced rather than making dump throw.
  return sync_metadata_value(m).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<SyncMetadata> parse_sync_metadata(std::string_view text) {
  // The parse callback sees every key of the top-level object, so a field given
  // twice is caught (the parsed object would silently keep the last one).
  std::string duplicate;
  std::set<std::string> seen;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 keys belong to the top-level object, so repeats inside nested values are ignored.
    // Returning true keeps every value in the parsed result.
    if (event == Json::parse_event_t::key && depth == 1) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && duplicate.empty()) duplicate = key;
    }
    return true;
  };
  Json json;
  try {
    json = Json::parse(text.begin(), text.end(), watch);
  } catch (const std::exception& e) {
    return make_error(reader_message(e));
  }
  std::array<const Json*, 4> values{};
  // A four-element array has no keys, so no duplicate check applies to it. A three-element array
  // gives "invalid length 3, ...".
  if (json.is_array()) {
    if (json.size() != 4) {
      return make_error("invalid length " + std::to_string(json.size()) + ", expected an array of four values");
    }
    for (size_t i = 0; i < 4; ++i) values[i] = &json[i];
    return from_values(values);
  }
  if (!json.is_object()) return make_error("invalid type: expected an object or an array of four values");
  for (size_t i = 0; i < 4; ++i) {
    // A duplicate is reported at its field's turn, so an earlier missing field is reported first.
    if (duplicate == kFields[i]) return make_error(std::string("duplicate field `") + kFields[i] + "`");
    auto it = json.find(kFields[i]);
    if (it == json.end()) return make_error(std::string("missing field `") + kFields[i] + "`");
    values[i] = &*it;
  }
  return from_values(values);
}

}  // namespace pell

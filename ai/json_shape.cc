/*
 * Builds the descriptions and readers behind JSON shape checks. A reader takes a value and its
 * path and returns either the value rebuilt or a description prefixed with "path: ". As readers
 * descend, child_path extends the path, so a failure deep inside reads like "messages[2].role:
 * missing field `role`". read_array_of wraps an element reader and read_record drives a list of
 * FieldSpec readers; both stop at the first failure and build a fresh output rather than passing
 * the input through.
 */
#include "json_shape.h"

#include <cstdint>
#include <optional>

namespace pell::ai {

namespace {
// An empty path adds no prefix, so a top-level failure reads "missing field `id`" rather than
// starting with ": ".
std::string at(const std::string& path) { return path.empty() ? "" : path + ": "; }
}  // namespace

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // Keeps the JSON quotes and escapes around the text; error_handler_t::replace substitutes
      // invalid UTF-8 bytes instead of letting dump throw.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const std::string& path, const Json& value, const std::string& expected) {
  return at(path) + "invalid type: " + describe_value(value) + ", expected " + expected;
}

std::string missing_field(const std::string& path, const std::string& field) {
  return at(path) + "missing field `" + field + "`";
}

std::string unknown_variant(const std::string& path, const std::string& value, const std::vector<std::string>& allowed) {
  std::string list;
  // Backticks each allowed name and separates them with commas, e.g. {"a","b"} gives "`a`, `b`";
  // an empty list gives an empty string.
  for (size_t i = 0; i < allowed.size(); ++i) list += (i ? ", `" : "`") + allowed[i] + "`";
  return at(path) + "unknown variant `" + value + "`, expected one of " + list;
}

// For example, key "role" under "messages[0]" gives "messages[0].role", and under an empty path
// just "role".
std::string child_path(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}

// With an empty path an index gives "[3]" alone, with no leading dot.
std::string child_path(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

Result<Json> read_text(const Json& value, const std::string& path) {
  if (!value.is_string()) return make_error(invalid_type(path, value, "a string"));
  return value;
}

Result<Json> read_u32(const Json& value, const std::string& path) {
  // The library parses nonnegative integers as unsigned and negative ones as signed, so -1 takes
  // the signed branch. 4294967296 passes the unsigned test but exceeds UINT32_MAX. Floats and
  // every other type are reported as an invalid type.
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() > UINT32_MAX) {
      return make_error(at(path) + "invalid value: integer `" + value.dump() + "`, expected u32");
    }
    return value;
  }
  if (value.is_number_integer()) {
    return make_error(at(path) + "invalid value: integer `" + value.dump() + "`, expected u32");
  }
  return make_error(invalid_type(path, value, "u32"));
}

ValueReader read_variant(std::vector<std::string> allowed) {
  // The list is moved into the closure, so the returned reader owns it and stays usable after the
  // caller's vector is gone.
  return [allowed = std::move(allowed)](const Json& value, const std::string& path) -> Result<Json> {
    if (!value.is_string()) return make_error(invalid_type(path, value, "a string"));
    for (const auto& a : allowed) {
      if (value.get_ref<const std::string&>() == a) return value;
    }
    return make_error(unknown_variant(path, value.get<std::string>(), allowed));
  };
}

ValueReader read_array_of(ValueReader element, std::string expected) {
  return [element = std::move(element), expected = std::move(expected)](const Json& value,
                                                                        const std::string& path) -> Result<Json> {
    // The output array is built from what each element reader returns, so a reader that rebuilds
    // values changes what is passed on.
    if (!value.is_array()) return make_error(invalid_type(path, value, expected));
    Json out = Json::array();
    for (size_t i = 0; i < value.size(); ++i) {
      auto item = element(value[i], child_path(path, i));
      // The first failing element ends the read, and elements already read are discarded.
      if (!item) return std::move(item).take_error();
      out.push_back(std::move(item).value());
    }
    return out;
  };
}

Result<Json> read_record(const Json& value, const std::string& path, const std::string& record,
                         const std::vector<FieldSpec>& fields, Json out, bool array_form) {
  // One slot per field; a slot left empty means the field was not given, or was given as null
  // while not Required.
  std::vector<std::optional<Json>> read(fields.size());
  // Only an array is read positionally; any other value falls through to the object check, so
  // array_form still accepts objects.
  if (array_form && value.is_array()) {
    // For example, a 2-element array for 3 fields gives "invalid length 2, expected struct X with
    // 3 elements".
    if (value.size() != fields.size()) {
      return make_error(at(path) + "invalid length " + std::to_string(value.size()) + ", expected struct " + record +
                        " with " + std::to_string(fields.size()) + " elements");
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      auto item = fields[i].read(value[i], child_path(path, i));
      if (!item) return std::move(item).take_error();
      read[i] = std::move(item).value();
    }
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        // Keys that match no field are skipped. When two specs share a name, only the first one
        // reads the key.
        if (fields[i].name != key) continue;
        // An optional field given as null counts as absent.
        if (item.is_null() && fields[i].presence != Presence::Required) break;
        auto r = fields[i].read(item, child_path(path, key));
        if (!r) return std::move(r).take_error();
        read[i] = std::move(r).value();
        break;
      }
    }
  } else {
    return make_error(invalid_type(path, value, "struct " + record));
  }
  // Missing-field checks run only after every present key has been read, so a type failure is
  // reported ahead of a missing field.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!read[i] && fields[i].presence == Presence::Required) return make_error(missing_field(path, fields[i].name));
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (read[i]) {
      // Writes in field order into out; a key already in out with the same name is overwritten.
      out[fields[i].name] = std::move(*read[i]);
    } else if (fields[i].presence == Presence::NullWhenAbsent) {
      out[fields[i].name] = nullptr;
    }
  }
  return out;
}

}  // namespace pell::ai

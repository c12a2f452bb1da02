// Shape checks for JSON that crosses the relay: the command options the page
// sends and the bodies the service answers. Failures are descriptions in the
// usual reader wording ("missing field `id`", "invalid type: integer `5`,
// expected a string"), prefixed with the path of the offending value.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/core/json.h"
#include "host/core/result.h"

namespace pell::ai {

// "integer `5`", "string \"x\"", "null", "map", "sequence", ...
std::string describe_value(const Json& value);
std::string invalid_type(const std::string& path, const Json& value, const std::string& expected);
std::string missing_field(const std::string& path, const std::string& field);
std::string unknown_variant(const std::string& path, const std::string& value, const std::vector<std::string>& allowed);
// `path` joined with a key or index, for descriptions.
std::string child_path(const std::string& path, const std::string& key);
std::string child_path(const std::string& path, size_t index);

// Readers of one value: the value rebuilt as it is passed on, or a description.
using ValueReader = std::function<Result<Json>(const Json& value, const std::string& path)>;

Result<Json> read_text(const Json& value, const std::string& path);
Result<Json> read_u32(const Json& value, const std::string& path);
// A text that must be one of `allowed`.
ValueReader read_variant(std::vector<std::string> allowed);
// An array whose every element `element` reads; `expected` names it in descriptions.
ValueReader read_array_of(ValueReader element, std::string expected = "a sequence");

enum class Presence {
  Required,       // missing (or null, unless the reader takes null) fails
  Optional,       // absent or null: not written
  NullWhenAbsent  // absent or null: written as null
};

struct FieldSpec {
  std::string name;
  Presence presence;
  ValueReader read;
};

// Reads an object by key: known keys are read in the order they appear (the
// first failure is reported), then missing required keys are looked for in
// field order; unknown keys are dropped. The fields are appended to `out` in
// field order. With `array_form`, an array of exactly the fields' count is
// read in field order too. `record` names the record in descriptions.
Result<Json> read_record(const Json& value, const std::string& path, const std::string& record,
                         const std::vector<FieldSpec>& fields, Json out = Json::object(), bool array_form = false);

}  // namespace pell::ai

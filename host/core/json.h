// The host's JSON value. Ordered, so records keep their field order on the wire;
// free-form values that must be written in ascending key order go through SortedJson.
#pragma once

#include <nlohmann/json.hpp>

namespace pell {
using Json = nlohmann::ordered_json;
using SortedJson = nlohmann::json;
}  // namespace pell

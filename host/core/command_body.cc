/*
 * Parses a command body: a blank body is an empty object, and invalid JSON or nesting past
 * kMaxCommandJsonDepth gives an error text.
 */
#include "command_body.h"

namespace pell {

Result<Json> parse_command_body(const std::string& body) {
  // An empty or whitespace-only body gives an empty object.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  bool too_deep = false;
  Json parsed = Json::parse(
      body,
      [&too_deep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxCommandJsonDepth) too_deep = true;
        // Once set, too_deep makes the callback keep returning false.
        return !too_deep;
      },
      false);
  if (too_deep) return make_error("invalid command arguments: JSON nested deeper than 512 levels");
  if (parsed.is_discarded()) return make_error("invalid command arguments: the body is not valid JSON");
  return parsed;
}

}  // namespace pell

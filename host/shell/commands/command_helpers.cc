/*
 * Resolves a call's target window, turns positions, sizes and monitors into JSON objects, and
 * checks event names and window labels.
 */
#include "command_helpers.h"

#include <cctype>

namespace pell {

Result<std::string> target_label(const CommandCall& call) {
  // A label of the wrong type fails, and an absent one means the caller's window.
  auto label = command_optional_arg<std::string>(call, "label");
  if (!label) return std::move(label).take_error();
  return label->value_or(call.caller().window_label);
}

Json position_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }

Json size_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }

Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"position", position_json(m.position)},
              {"size", size_json(m.size)},
              {"scaleFactor", m.scale_factor}};
}

bool is_valid_name(const std::string& name) {
  if (name.empty()) return false;
  // isalnum needs a non-negative value, hence the unsigned char.
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

}  // namespace pell

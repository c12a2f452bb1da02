/*
 * Turns the page's JSON options object into a WindowOptions, checking each known key's kind and
 * then the rules that join fields. A small template reader picks the JSON kind it expects from the
 * field's C++ type. The parse function reads the keys in a fixed order and stops at the first
 * mismatch, so the error names the earliest bad key. After reading, it checks the label, the size
 * and the x/y pair, and fills in a default url.
 */
#include "window_options.h"

#include "command_helpers.h"

namespace pell {

namespace {

// Absent and null keys leave `out` untouched, so the field keeps its default. The kind check is
// chosen at compile time: bool fields need a JSON boolean, string and optional string fields need
// a JSON string, and every other type needs a JSON number, which is read as double. For example,
// "width": "800" fails with "`width` must be a number".
template <class T>
Status read(const Json& options, const char* key, T& out) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return {};
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return make_error(std::string("`") + key + "` must be a boolean");
    out = it->get<bool>();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>) {
    if (!it->is_string()) return make_error(std::string("`") + key + "` must be a string");
    out = it->get<std::string>();
  } else {
    if (!it->is_number()) return make_error(std::string("`") + key + "` must be a number");
    out = it->get<double>();
  }
  return {};
}

}  // namespace

Result<WindowOptions> parse_window_options(const Json& options) {
  if (!options.is_object()) return make_error("window options must be an object");
  WindowOptions w;
  Status status;
  // Once a key fails, `status` keeps that first error and every later `take` skips its key.
  auto take = [&](const char* key, auto& field) {
    if (status.ok()) status = read(options, key, field);
  };
  take("label", w.label);
  take("url", w.url);
  take("title", w.title);
  take("width", w.width);
  take("height", w.height);
  take("minWidth", w.min_width);
  take("minHeight", w.min_height);
  take("maxWidth", w.max_width);
  take("maxHeight", w.max_height);
  take("x", w.x);
  take("y", w.y);
  take("center", w.center);
  take("visible", w.visible);
  take("focus", w.focus);
  take("decorations", w.decorations);
  take("transparent", w.transparent);
  take("shadow", w.shadow);
  take("alwaysOnTop", w.always_on_top);
  take("alwaysOnBottom", w.always_on_bottom);
  take("skipTaskbar", w.skip_taskbar);
  take("resizable", w.resizable);
  take("maximizable", w.maximizable);
  take("minimizable", w.minimizable);
  take("closable", w.closable);
  take("fullscreen", w.fullscreen);
  take("maximized", w.maximized);
  take("parent", w.parent);
  if (!status.ok()) return make_error(status.error());

  if (!is_valid_name(w.label)) {
    return make_error("window labels must be non-empty and made of letters, digits, '-', '/', ':' and '_'");
  }
  // This runs even when neither key was given, so the default size must also pass it.
  if (w.width < 1 || w.height < 1) return make_error("`width` and `height` must be at least 1");
  // A lone x or y is refused; for example, {"x": 10} without "y" fails here.
  if (w.x.has_value() != w.y.has_value()) return make_error("`x` and `y` must be given together");
  // An absent url and an empty one both end up as "index.html".
  if (w.url.empty()) w.url = "index.html";
  return w;
}

}  // namespace pell

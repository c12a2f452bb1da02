// `window|*`: queries and actions on a window picked by its label. Sizes and
// positions are physical pixels; a value given as {type: "Logical", ...} is
// scaled by the window's factor first.
#include <cmath>
#include <functional>
#include <map>

#include "command_helpers.h"
#include "shell_commands.h"

namespace pell {
namespace {

using Handler = std::function<void(ShellBackend&, const std::string& label, const CommandCall&)>;

// A query answered through `to_json`.
template <class T, class ToJson>
Handler query(Result<T> (ShellBackend::*method)(const std::string&), ToJson to_json) {
  // Wraps a ShellBackend getter that returns Result<T>: answer() sends its error as is, or its
  // value turned into Json by to_json.
  return [method, to_json](ShellBackend& shell, const std::string& label, const CommandCall& call) {
    answer(call, (shell.*method)(label), to_json);
  };
}

// Adapters that give query a callable returning Json for bool and string results.
Json bool_json(bool value) { return value; }
Json text_json(const std::string& text) { return text; }

// Reads `value` {x, y} or {width, height}; logical values are scaled.
Result<std::pair<double, double>> geometry_arg(ShellBackend& shell, const std::string& label,
                                               const CommandCall& call, const char* a, const char* b) {
  // Accepts {x, y}, {type: "Logical", x, y}, {Physical: {...}} or {Logical: {...}} (likewise with
  // width and height); a missing `value` fails with command_arg's error.
  auto value = command_arg<Json>(call, "value");
  if (!value) return std::move(value).take_error();
  // Static, so every branch of the conditional below is an lvalue and v binds to it without a
  // copy; a non-object value lands on this null and fails the check further down.
  static const Json kNone;
  const Json& outer = *value;
  bool is_object = outer.is_object();
  const Json& v = !is_object                     ? kNone
                  : outer.contains("Physical") ? outer.at("Physical")
                  : outer.contains("Logical")  ? outer.at("Logical")
                                               : outer;
  // Logical either through the Logical wrapper or through type "Logical" in the bare form; for
  // example, {type: "Logical", x: 5, y: 6} at scale 2 gives (10, 12).
  bool logical = is_object && (outer.contains("Logical") || (outer.contains("type") && outer.at("type") == "Logical"));
  if (!v.is_object() || !v.contains(a) || !v.contains(b) || !v.at(a).is_number() || !v.at(b).is_number()) {
    return make_error(argument_error(call.command(), "value",
                                     std::string("expected an object with numbers ") + a + " and " + b));
  }
  double scale = 1.0;
  if (logical) {
    // The scale factor is read only for logical values; a failure to read it is passed back as the
    // result.
    auto factor = shell.scale_factor(label);
    if (!factor) return std::move(factor).take_error();
    scale = *factor;
  }
  // Left as doubles; each caller rounds to whole pixels itself.
  return std::make_pair(v.at(a).get<double>() * scale, v.at(b).get<double>() * scale);
}

// Answers a window flag as a bool; a failed read is answered as an error.
Handler flag_query(WindowFlag flag) {
  return [flag](ShellBackend& shell, const std::string& label, const CommandCall& call) {
    answer(call, shell.window_flag(label, flag), bool_json);
  };
}

// Needs a bool `value`; a missing or non-bool value is refused before the flag is touched.
Handler flag_setter(WindowFlag flag) {
  return [flag](ShellBackend& shell, const std::string& label, const CommandCall& call) {
    auto value = command_arg<bool>(call, "value");
    if (!value) return call.fail(value.error());
    answer(call, shell.set_window_flag(label, flag, *value));
  };
}

// Sets the flag to a fixed value, ignoring any args, as maximize and unmaximize do.
Handler flag_action(WindowFlag flag, bool on) {
  return [flag, on](ShellBackend& shell, const std::string& label, const CommandCall& call) {
    answer(call, shell.set_window_flag(label, flag, on));
  };
}

// Runs a ShellBackend action on the label and answers its Status.
Handler action(Status (ShellBackend::*method)(const std::string&)) {
  return [method](ShellBackend& shell, const std::string& label, const CommandCall& call) {
    answer(call, (shell.*method)(label));
  };
}

// Reads Maximized and sets the opposite; if the read fails, its error is the answer and nothing is
// set.
void toggle_maximize(ShellBackend& shell, const std::string& label, const CommandCall& call) {
  auto maximized = shell.window_flag(label, WindowFlag::Maximized);
  if (!maximized) return call.fail(maximized.error());
  answer(call, shell.set_window_flag(label, WindowFlag::Maximized, !*maximized));
}

// Returns the first listed monitor whose rectangle holds the point, with the left and top edges
// inside and the right and bottom edges outside: a monitor at x 0 that is 1920 wide covers x from
// 0 up to just below 1920.
std::optional<Monitor> monitor_at(ShellBackend& shell, double x, double y) {
  for (const Monitor& m : shell.available_monitors()) {
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + static_cast<double>(m.size.width) &&
        y < m.position.y + static_cast<double>(m.size.height)) {
      return m;
    }
  }
  return std::nullopt;
}

// Null when there is no monitor, so the page gets null rather than an error.
Json optional_monitor_json(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

// Commands that need no window.
const std::map<std::string, std::function<void(ShellBackend&, const CommandCall&)>>& global_handlers() {
  // Built once on first use; these run without a label or window check.
  static const std::map<std::string, std::function<void(ShellBackend&, const CommandCall&)>> handlers = {
      {"get_all_windows", [](ShellBackend& shell, const CommandCall& call) { call.ok(shell.window_labels()); }},
      {"available_monitors",
       [](ShellBackend& shell, const CommandCall& call) {
         Json list = Json::array();
         for (const Monitor& m : shell.available_monitors()) list.push_back(monitor_json(m));
         call.ok(std::move(list));
       }},
      {"primary_monitor",
       [](ShellBackend& shell, const CommandCall& call) { call.ok(optional_monitor_json(shell.primary_monitor())); }},
      {"cursor_position",
       [](ShellBackend& shell, const CommandCall& call) { answer(call, shell.cursor_position(), position_json); }},
      {"monitor_from_point",
       [](ShellBackend& shell, const CommandCall& call) {
         // Both coordinates are required numbers, checked x first and then y.
         auto x = command_arg<double>(call, "x");
         if (!x) return call.fail(x.error());
         auto y = command_arg<double>(call, "y");
         if (!y) return call.fail(y.error());
         call.ok(optional_monitor_json(monitor_at(shell, *x, *y)));
       }},
  };
  return handlers;
}

const std::map<std::string, Handler>& window_handlers() {
  using S = ShellBackend;
  // Each handler here runs only after dispatch has found the label's window.
  static const std::map<std::string, Handler> handlers = {
      {"show", action(&S::show)},
      {"hide", action(&S::hide)},
      {"close", action(&S::close)},
      {"destroy", action(&S::destroy)},
      {"minimize", action(&S::minimize)},
      {"unminimize", action(&S::unminimize)},
      {"set_focus", action(&S::set_focus)},
      {"start_dragging", action(&S::start_dragging)},
      {"maximize", flag_action(WindowFlag::Maximized, true)},
      {"unmaximize", flag_action(WindowFlag::Maximized, false)},
      {"toggle_maximize", toggle_maximize},
      {"internal_toggle_maximize",
       [](S& shell, const std::string& label, const CommandCall& call) {
         // The title bar's double click: only a resizable window toggles.
         auto resizable = shell.window_flag(label, WindowFlag::Resizable);
         // A non-resizable window is answered null and left as it is; if Resizable can't be read,
         // the toggle still runs and answers with its own result.
         if (resizable.ok() && !*resizable) return call.ok(nullptr);
         toggle_maximize(shell, label, call);
       }},
      {"is_visible", query(&S::is_visible, bool_json)},
      {"is_minimized", query(&S::is_minimized, bool_json)},
      {"is_focused", query(&S::is_focused, bool_json)},
      {"is_enabled",
       [](S& shell, const std::string& label, const CommandCall& call) {
         // Windows are never disabled here; the answer still needs the window.
         if (!shell.has_window(label)) return call.fail("window not found: " + label);
         call.ok(true);
       }},
      {"is_maximized", flag_query(WindowFlag::Maximized)},
      {"is_fullscreen", flag_query(WindowFlag::Fullscreen)},
      {"is_decorated", flag_query(WindowFlag::Decorated)},
      {"is_resizable", flag_query(WindowFlag::Resizable)},
      {"is_maximizable", flag_query(WindowFlag::Maximizable)},
      {"is_minimizable", flag_query(WindowFlag::Minimizable)},
      {"is_closable", flag_query(WindowFlag::Closable)},
      {"is_always_on_top", flag_query(WindowFlag::AlwaysOnTop)},
      {"set_always_on_top", flag_setter(WindowFlag::AlwaysOnTop)},
      {"set_always_on_bottom", flag_setter(WindowFlag::AlwaysOnBottom)},
      {"set_skip_taskbar", flag_setter(WindowFlag::SkipTaskbar)},
      {"set_resizable", flag_setter(WindowFlag::Resizable)},
      {"set_ignore_cursor_events", flag_setter(WindowFlag::IgnoreCursorEvents)},
      {"title", query(&S::title, text_json)},
      {"theme", query(&S::theme, text_json)},
      {"scale_factor", query(&S::scale_factor, [](double f) { return Json(f); })},
      {"outer_position", query(&S::outer_position, position_json)},
      {"inner_position", query(&S::inner_position, position_json)},
      {"outer_size", query(&S::outer_size, size_json)},
      {"inner_size", query(&S::inner_size, size_json)},
      {"current_monitor", query(&S::current_monitor, optional_monitor_json)},
      {"set_position",
       [](S& shell, const std::string& label, const CommandCall& call) {
         // Rounded to the nearest int32 after scaling, halves away from zero: 10.5 becomes 11 and
         // -20.5 becomes -21.
         auto xy = geometry_arg(shell, label, call, "x", "y");
         if (!xy) return call.fail(xy.error());
         answer(call, shell.set_position(label, {static_cast<int32_t>(std::lround(xy->first)),
                                                 static_cast<int32_t>(std::lround(xy->second))}));
       }},
      {"set_size",
       [](S& shell, const std::string& label, const CommandCall& call) {
         auto wh = geometry_arg(shell, label, call, "width", "height");
         if (!wh) return call.fail(wh.error());
         // Checked after scaling but before rounding: at scale 2 a logical width of 0.4 gives 0.8
         // and is refused, while 0.6 gives 1.2, which passes and rounds to 1.
         if (wh->first < 1 || wh->second < 1) {
           return call.fail(argument_error(call.command(), "value", "width and height must be at least 1"));
         }
         answer(call, shell.set_size(label, {static_cast<uint32_t>(std::lround(wh->first)),
                                             static_cast<uint32_t>(std::lround(wh->second))}));
       }},
  };
  return handlers;
}

class WindowCommands : public Plugin {
 public:
  WindowCommands() : Plugin("window") {}

  // Commands that need no window are tried first; then a window command gets its label from
  // target_label and its window checked before the handler runs. An unknown command returns false,
  // leaving it unhandled by this plugin.
  bool dispatch(App& app, const CommandCall& call) override {
    ShellBackend& shell = app.shell();
    if (auto it = global_handlers().find(call.command()); it != global_handlers().end()) {
      it->second(shell, call);
      return true;
    }
    auto it = window_handlers().find(call.command());
    if (it == window_handlers().end()) return false;
    auto label = target_label(call);
    if (!label) {
      call.fail(label.error());
      return true;
    }
    if (!shell.has_window(*label)) {
      call.fail("window not found: " + *label);
      return true;
    }
    it->second(shell, *label, call);
    return true;
  }
};

}  // namespace

// The plugin that register_shell_command_plugins adds under the name "window".
std::unique_ptr<Plugin> make_window_commands() { return std::make_unique<WindowCommands>(); }

}  // namespace pell

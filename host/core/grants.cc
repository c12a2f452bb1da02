/*
 * Keeps a fixed table of plugin names and their allowed commands, expands it once into identifiers
 * of the form "plugin:NAME|COMMAND", and decides whether a call may go ahead. check_grant needs
 * all three conditions: the call is local, the window label is one of the fixed labels, and the
 * identifier is in the set built from the table. All the lists are function-local statics built on
 * first use. granted_set copies granted_commands, so the vector is always built before the set.
 */
#include "grants.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pell {
namespace {

// Plugin name and its granted commands.
const std::vector<std::pair<std::string, std::vector<std::string>>>& grant_table() {
  // The order here sets the order of granted_commands; the same command name may appear under
  // several plugins because the plugin name is part of the identifier.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"sql", {"close", "execute", "load", "reload", "select"}},
      {"data-dir", {"change", "check", "clean"}},
      {"sync-data", {"start_sync"}},
      {"openai-proxy", {"chat_stream", "list_models"}},
      {"app", {"app_hide", "app_show", "identifier", "name", "version", "shell_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"console", {"write"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                 "reset", "save", "set", "values"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
      {"window",
       {"available_monitors", "close", "current_monitor", "cursor_position", "destroy", "get_all_windows", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
        "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
        "set_always_on_bottom", "set_always_on_top", "set_focus", "set_ignore_cursor_events", "set_position",
        "set_resizable", "set_size", "set_skip_taskbar", "show", "start_dragging", "theme", "title",
        "toggle_maximize", "unmaximize", "unminimize"}},
  };
  return table;
}

const std::set<std::string>& granted_set() {
  // The set gives logarithmic lookup for check_grant and drops any duplicate identifiers.
  static const std::set<std::string> set(granted_commands().begin(), granted_commands().end());
  return set;
}

}  // namespace

const std::vector<std::string>& granted_window_labels() {
  static const std::vector<std::string> labels = {"ai", "draft", "main", "mask", "mini", "overview", "setting"};
  return labels;
}

const std::vector<std::string>& granted_commands() {
  // The lambda is run once to fill the vector; for example {"console", {"write"}} yields
  // "plugin:console|write".
  static const std::vector<std::string> commands = [] {
    std::vector<std::string> out;
    for (const auto& [plugin, names] : grant_table()) {
      for (const auto& name : names) out.push_back("plugin:" + plugin + "|" + name);
    }
    return out;
  }();
  return commands;
}

Status check_grant(const std::string& identifier, const std::string& window_label, bool local) {
  const auto& labels = granted_window_labels();
  // The label must match exactly; an unlisted label fails even for a granted identifier.
  bool label_ok = std::find(labels.begin(), labels.end(), window_label) != labels.end();
  if (local && label_ok && granted_set().count(identifier) > 0) return {};
  // Every failing condition gives the same message, so the caller cannot tell which check failed.
  return make_error("Command " + identifier + " not allowed by ACL");
}

}  // namespace pell

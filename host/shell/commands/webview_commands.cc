// `webview|*`: creating windows for the page, and the web views' geometry. Each
// window holds exactly one web view under the same label.
#include "command_helpers.h"
#include "shell_commands.h"
#include "window_options.h"

namespace pell {
namespace {

class WebviewCommands : public Plugin {
 public:
  WebviewCommands() : Plugin("webview") {}

  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& command = call.command();
    if (command == "create_webview_window") {
      create(app, call);
    } else if (command == "get_all_webviews") {
      Json list = Json::array();
      for (const auto& label : app.shell().window_labels()) {
        list.push_back(Json{{"label", label}, {"windowLabel", label}});
      }
      call.ok(std::move(list));
    } else if (command == "webview_position" || command == "webview_size") {
      auto label = target_label(call);
      if (!label) return call.fail(label.error()), true;
      if (!app.shell().has_window(*label)) return call.fail("webview not found: " + *label), true;
      if (command == "webview_position") {
        answer(call, app.shell().inner_position(*label), position_json);
      } else {
        answer(call, app.shell().inner_size(*label), size_json);
      }
    } else if (command == "internal_toggle_devtools") {
      // The inspector of the web view that called.
      Status toggled = app.shell().toggle_devtools(call.caller().webview_label);
      if (!toggled.ok()) return call.fail(toggled.error()), true;
      call.ok(nullptr);
    } else {
      return false;
    }
    return true;
  }

 private:
  // {options: {label, url, ...}}; a top-level `label` fills in a missing one.
  static void create(App& app, const CommandCall& call) {
    auto options = command_arg<Json>(call, "options");
    if (!options) return call.fail(options.error());
    if (options->is_object() && !options->contains("label") && call.args().contains("label")) {
      (*options)["label"] = call.args()["label"];
    }
    auto parsed = parse_window_options(*options);
    if (!parsed) return call.fail(argument_error(call.command(), "options", parsed.error()));
    if (parsed->parent && !app.shell().has_window(*parsed->parent)) {
      return call.fail("parent window not found: " + *parsed->parent);
    }
    answer(call, app.create_window(*parsed));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_webview_commands() { return std::make_unique<WebviewCommands>(); }

}  // namespace pell

// `console|write`: a page's error or warning on the host's standard error, with
// the label of the caller's window (the label comes from the host, never from
// the page). Only the program's own pages hold the grant.
#include "host/core/console.h"
#include "page_console.h"
#include "shell_commands.h"

namespace pell {
namespace {

class ConsoleCommands : public Plugin {
 public:
  ConsoleCommands() : Plugin("console") {}

  bool dispatch(App&, const CommandCall& call) override {
    if (call.command() != "write") return false;
    auto level = command_arg<std::string>(call, "level");
    if (!level) return call.fail(level.error()), true;
    if (*level != "error" && *level != "warn") {
      return call.fail(argument_error(call.command(), "level", "expected \"error\" or \"warn\"")), true;
    }
    auto message = command_arg<std::string>(call, "message");
    if (!message) return call.fail(message.error()), true;
    stderr_line(page_console_line(call.caller().window_label, *level, *message));
    call.ok(nullptr);
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_console_commands() { return std::make_unique<ConsoleCommands>(); }

}  // namespace pell

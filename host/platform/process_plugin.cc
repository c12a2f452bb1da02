/*
 * Handles exit and restart by answering the call first and then asking the App to end, so the page
 * gets its reply before shutdown. exit takes an optional integer code that defaults to 0; a
 * malformed code fails the call and nothing exits.
 */
#include "process_plugin.h"

#include "host/core/app.h"

namespace pell {
namespace {

class ProcessPlugin : public Plugin {
 public:
  ProcessPlugin() : Plugin("process") {}

  bool dispatch(App& app, const CommandCall& call) override {
    if (call.command() == "exit") {
      auto code = command_optional_arg<int>(call, "code");
      if (!code) {
        call.fail(code.error());
        return true;
      }
      call.ok(nullptr);
      app.exit(code->value_or(0));
      return true;
    }
    if (call.command() == "restart") {
      call.ok(nullptr);
      app.restart();
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace pell

// A plugin: a name, an optional command dispatcher and optional hooks. The app
// runs hooks in registration order, all on the main thread.
#pragma once

#include <string>

#include "command.h"
#include "result.h"

namespace pell {

class App;

enum class RunEvent { Ready, ExitRequested, Exit };

class Plugin {
 public:
  explicit Plugin(std::string name) : name_(std::move(name)) {}
  virtual ~Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& name() const { return name_; }

  // Claims the command and returns at once; the answer may follow later, from any
  // thread. Returns false for a command this plugin does not know.
  virtual bool dispatch(App& app, const CommandCall& call) {
    (void)app;
    (void)call;
    return false;
  }
  // Once, while the app is built; a failure stops the build.
  virtual Status setup(App& app) {
    (void)app;
    return {};
  }
  // For every new window, right after it is created.
  virtual void window_created(App& app, const std::string& label) {
    (void)app;
    (void)label;
  }
  virtual void run_event(App& app, RunEvent event) {
    (void)app;
    (void)event;
  }

 private:
  std::string name_;
};

}  // namespace pell

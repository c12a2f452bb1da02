#include "sync/sync_plugin.h"

#include "host/core/app.h"
#include "sync/sync_run.h"
#include "sync/sync_stop.h"

namespace pell {

namespace {

class SyncDataPlugin : public Plugin {
 public:
  SyncDataPlugin() : Plugin("sync-data") {}

  Status setup(App& app) override {
    app.manage(quit_);
    return {};
  }
  // A quit ends a run under way within a second or so: its requests and
  // waits give up, and the runtime's threads can be joined.
  void run_event(App&, RunEvent event) override {
    if (event == RunEvent::ExitRequested || event == RunEvent::Exit) quit_->flag->store(true);
  }

  // Main thread: claims the call and returns at once.
  bool dispatch(App& app, const CommandCall& call) override {
    if (call.command() != "start_sync") return false;
    app.runtime().spawn([&app, call] {
      auto options = command_arg<SyncOptions>(call, "options");
      if (!options) return call.fail(options.error());
      // The run blocks on files and the network, so it goes to the blocking
      // pool; the worker does not wait for it.
      app.runtime().spawn_blocking([&app, call, options = std::move(options).value()] {
        try {
          auto answer = run_sync(app, options);
          if (answer)
            call.ok(Json(*answer));
          else
            call.fail(answer.error());
        } catch (const std::exception& e) {
          call.fail(std::string("the sync task ended without a result: ") + e.what());
        }
      });
    });
    return true;
  }

 private:
  std::shared_ptr<SyncQuit> quit_ = std::make_shared<SyncQuit>();
};

}  // namespace

std::unique_ptr<Plugin> make_sync_data_plugin() { return std::make_unique<SyncDataPlugin>(); }

}  // namespace pell

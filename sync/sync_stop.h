// The flag that tells a synchronisation run the program is quitting. The
// plugin raises it at the quit; the run installs it on its thread, and every
// client made there carries it, so requests and waits end within a second or
// so instead of running out their time-outs.
#pragma once

#include <atomic>
#include <memory>

namespace pell {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The flag of one program, kept in its App's state by the sync plugin.
struct SyncQuit {
  StopFlag flag = std::make_shared<std::atomic<bool>>(false);
};

// The flag of the run on this thread; null outside a run.
StopFlag current_run_stop();

// Makes `flag` the current one on this thread for the scope's life.
class RunStopScope {
 public:
  explicit RunStopScope(StopFlag flag);
  ~RunStopScope();
  RunStopScope(const RunStopScope&) = delete;
  RunStopScope& operator=(const RunStopScope&) = delete;

 private:
  StopFlag previous_;
};

}  // namespace pell

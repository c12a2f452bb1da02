/*
 * Holds each thread's current stop flag; RunStopScope installs one and restores the previous flag,
 * so scopes nest.
 */
#include "sync/sync_stop.h"

namespace pell {

namespace {
thread_local StopFlag current;
}  // namespace

StopFlag current_run_stop() { return current; }

RunStopScope::RunStopScope(StopFlag flag) : previous_(std::move(current)) { current = std::move(flag); }

RunStopScope::~RunStopScope() { current = std::move(previous_); }

}  // namespace pell

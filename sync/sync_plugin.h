// The `sync-data` plugin: one command, `start_sync` {options: {text: text}},
// which runs one synchronisation on the blocking pool and answers "skip",
// "pull" or "push", or rejects with the run's error text.
#pragma once

#include <memory>

#include "host/core/plugin.h"

namespace pell {

std::unique_ptr<Plugin> make_sync_data_plugin();

}  // namespace pell

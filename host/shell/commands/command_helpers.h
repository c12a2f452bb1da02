// Small pieces shared by the shell's command plugins: the target window of a
// call, geometry as JSON, and answering from a Status or Result.
#pragma once

#include <string>

#include "host/core/command.h"
#include "host/core/json.h"
#include "host/core/window_types.h"

namespace pell {

// The `label` argument, or the calling window when it is absent.
Result<std::string> target_label(const CommandCall& call);

Json position_json(PhysicalPosition p);
Json size_json(PhysicalSize s);
Json monitor_json(const Monitor& m);

// Valid event names and window labels: letters, digits, '-', '/', ':' and '_'.
bool is_valid_name(const std::string& name);

inline void answer(const CommandCall& call, const Status& status) {
  if (status.ok()) {
    call.ok(nullptr);
  } else {
    call.fail(status.error());
  }
}

template <class T, class ToJson>
void answer(const CommandCall& call, const Result<T>& result, ToJson to_json) {
  if (result.ok()) {
    call.ok(to_json(result.value()));
  } else {
    call.fail(result.error());
  }
}

}  // namespace pell

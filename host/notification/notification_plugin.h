// `notification`: desktop notifications through the freedesktop notification
// service on the session bus. The call is asynchronous with a time-out of our
// own, because a hung daemon would otherwise hold a synchronous call for 25 s.
//
// Commands: is_permission_granted -> true; request_permission -> "granted";
// permission_state -> "granted"; notify {options: {title, body?, sound?}}.
// Desktop notifications need no permission here, so the answers say granted.
// Main thread: the reply arrives on the GLib main context.
#pragma once

#include <memory>
#include <string>

#include "host/core/plugin.h"

namespace pell {

// The freedesktop sound theme name for one of the page's sound names
// ("Default", "IM", "Mail", "Reminder", "SMS", "Alarm".."Alarm10", "Call".."Call10").
std::string sound_theme_name(const std::string& sound);

std::unique_ptr<Plugin> make_notification_plugin(int timeout_ms = 5000);

}  // namespace pell

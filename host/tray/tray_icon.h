// The notification-area icon of the desktop shell: StatusNotifierItem over
// D-Bus when a watcher is present, an XEmbed status icon otherwise. Left and
// right clicks stay distinct; the menu opens on the right button only.
// Main thread only; needs a running GTK main loop.
#pragma once

#include <memory>

#include "host/core/result.h"
#include "host/core/shell_backend.h"

namespace pell {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual Status set_item_text(const std::string& id, const std::string& text) = 0;
};

Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options);

}  // namespace pell

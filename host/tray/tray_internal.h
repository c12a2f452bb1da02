// The two tray backends behind create_tray_icon, and the GTK menu they share
// for menus that we draw ourselves. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "tray_icon.h"

namespace pell {

// A GtkMenu built from the tray's entries; "activate" reports the entry's id.
class TrayPopupMenu {
 public:
  TrayPopupMenu(const std::vector<TrayMenuEntry>& entries, std::function<void(const std::string&)> on_menu);
  ~TrayPopupMenu();
  TrayPopupMenu(const TrayPopupMenu&) = delete;
  TrayPopupMenu& operator=(const TrayPopupMenu&) = delete;

  GtkMenu* menu() const { return menu_; }
  bool set_text(const std::string& id, const std::string& text);

 private:
  GtkMenu* menu_;
  std::map<std::string, GtkWidget*> items_;
  std::function<void(const std::string&)> on_menu_;
};

// Converts 32-bit RGBA rows into the ARGB32 of StatusNotifierItem pixmaps
// (network byte order).
std::vector<uint8_t> rgba_to_argb32(const uint8_t* rgba, int width, int height);

// StatusNotifierItem at /StatusNotifierItem with its dbusmenu at /MenuBar,
// registered with org.kde.StatusNotifierWatcher. Fails when no watcher takes
// the registration (then the caller falls back to the XEmbed icon).
Result<std::unique_ptr<TrayIcon>> create_status_notifier_tray(TrayOptions& options);
// The XEmbed status icon: "activate" is the left click, "popup-menu" the right.
Result<std::unique_ptr<TrayIcon>> create_status_icon_tray(TrayOptions& options);

}  // namespace pell

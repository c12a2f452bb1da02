/*
 * Builds the GTK popup menu that the tray backends draw themselves, converts icon pixels to the
 * byte order that pixmaps need, and picks a backend. create_tray_icon first checks the image, then
 * tries the StatusNotifierItem backend and falls back to the XEmbed icon when that attempt fails.
 * TrayPopupMenu maps each non-empty id to its GTK item, so a label can be changed later and an
 * activation can report the id.
 */
#include "tray_icon.h"

#include "tray_internal.h"

namespace pell {

TrayPopupMenu::TrayPopupMenu(const std::vector<TrayMenuEntry>& entries,
                             std::function<void(const std::string&)> on_menu)
    : menu_(GTK_MENU(gtk_menu_new())), on_menu_(std::move(on_menu)) {
  // gtk_menu_new returns a floating reference; sinking it turns menu_ into a strong reference,
  // which the destructor drops after destroying the widget.
  g_object_ref_sink(menu_);
  for (const auto& entry : entries) {
    // An empty id marks a separator: it gets no map entry, no id data and no handler, so set_text
    // cannot reach it.
    GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(entry.text.c_str());
    if (!entry.id.empty()) {
      items_[entry.id] = item;
      // The id lives as long as the item; the item lives as long as this menu.
      g_object_set_data_full(G_OBJECT(item), "pell-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                         auto* menu = static_cast<TrayPopupMenu*>(self);
                         auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "pell-id"));
                         if (menu->on_menu_ && id) menu->on_menu_(id);
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(GTK_WIDGET(menu_));
}

TrayPopupMenu::~TrayPopupMenu() {
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

bool TrayPopupMenu::set_text(const std::string& id, const std::string& text) {
  auto it = items_.find(id);
  if (it == items_.end()) return false;
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  return true;
}

// Reorders each 4-byte pixel from R,G,B,A to A,R,G,B; a first pixel 11 22 33 44 becomes 44 11 22
// 33.
std::vector<uint8_t> rgba_to_argb32(const uint8_t* rgba, int width, int height) {
  std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < argb.size(); i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return argb;
}

Result<std::unique_ptr<TrayIcon>> create_tray_icon(TrayOptions options) {
  if (options.icon_rgba == nullptr || options.icon_width <= 0 || options.icon_height <= 0) {
    return make_error("the tray icon needs an image");
  }
  auto notifier = create_status_notifier_tray(options);
  if (notifier) return notifier;
  // No StatusNotifier host on this desktop: the older XEmbed tray.
  return create_status_icon_tray(options);
}

}  // namespace pell

// The XEmbed tray icon, for desktops without a StatusNotifier host.
#include "tray_internal.h"

// GtkStatusIcon is deprecated but is the one XEmbed tray client GTK 3 has.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace pell {

namespace {

class StatusIconTray : public TrayIcon {
 public:
  StatusIconTray(TrayOptions& options)
      : on_click_(std::move(options.on_click)), popup_(options.menu, std::move(options.on_menu)) {
    // The pixbuf copies the pixels: the caller's buffer need not outlive it.
    GBytes* bytes = g_bytes_new(options.icon_rgba, static_cast<size_t>(options.icon_width) * options.icon_height * 4);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon_width,
                                                  options.icon_height, options.icon_width * 4);
    g_bytes_unref(bytes);
    icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_status_icon_set_tooltip_text(icon_, options.tooltip.c_str());
    gtk_status_icon_set_title(icon_, options.tooltip.c_str());
    gtk_status_icon_set_name(icon_, "pell");
    // GTK activates the icon as the left button goes down; the click is taken on
    // the release instead, so that a press alone does nothing. "activate" then
    // comes only from the keyboard, which has no separate release.
    g_signal_connect(icon_, "button-press-event",
                     G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer self) -> gboolean {
                       if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
                       if (event->type == GDK_BUTTON_PRESS)
                         static_cast<StatusIconTray*>(self)->report(MouseButton::Left, ButtonState::Down);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(icon_, "button-release-event",
                     G_CALLBACK(+[](GtkStatusIcon* icon, GdkEventButton* event, gpointer self) -> gboolean {
                       if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
                       // A press that the pointer carried off the icon is no click.
                       if (over(icon, event)) static_cast<StatusIconTray*>(self)->report(MouseButton::Left, ButtonState::Up);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                       static_cast<StatusIconTray*>(self)->click(MouseButton::Left);
                     }),
                     this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* icon, guint button, guint time, gpointer self) {
                       auto* tray = static_cast<StatusIconTray*>(self);
                       tray->click(MouseButton::Right);
                       gtk_menu_popup(tray->popup_.menu(), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                                      button, time);
                     }),
                     this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }
  ~StatusIconTray() override {
    gtk_status_icon_set_visible(icon_, FALSE);
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }

  Status set_item_text(const std::string& id, const std::string& text) override {
    if (!popup_.set_text(id, text)) return make_error("menu item not found: " + id);
    return {};
  }

 private:
  void report(MouseButton button, ButtonState state) {
    if (on_click_) on_click_(button, state);
  }
  void click(MouseButton button) {
    report(button, ButtonState::Down);
    report(button, ButtonState::Up);
  }

  static bool over(GtkStatusIcon* icon, const GdkEventButton* event) {
    GdkRectangle area;
    if (!gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) return true;
    return event->x_root >= area.x && event->x_root < area.x + area.width && event->y_root >= area.y &&
           event->y_root < area.y + area.height;
  }

  std::function<void(MouseButton, ButtonState)> on_click_;
  TrayPopupMenu popup_;
  GtkStatusIcon* icon_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> create_status_icon_tray(TrayOptions& options) {
  return std::unique_ptr<TrayIcon>(std::make_unique<StatusIconTray>(options));
}

}  // namespace pell

// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported through dbusmenu. A host's Activate is the left click; ContextMenu,
// and the dbusmenu AboutToShow of the root menu, are the right click.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

#include "tray_internal.h"

namespace pell {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Bounds each blocking bus call (name request and release, registration, owner lookup) so that
// none holds the main thread for more than two seconds.
constexpr int kRegisterTimeoutMs = 2000;

// on_get_property answers all 16 properties listed here; on_method acts on three of the four
// methods, and Scroll is answered and otherwise ignored.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Holds the bus connection, the exported object, the well-known name, the dbusmenu tree and the
// GTK popup; create builds them in order, and the destructor releases each one that exists.
class StatusNotifierTray : public TrayIcon {
 public:
  ~StatusNotifierTray() override {
    // The watch is removed first, so no watcher callback can reach an object that is being torn
    // down.
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (registration_id_ != 0) g_dbus_connection_unregister_object(bus_, registration_id_);
    // The session connection is shared and stays open, so the name is released explicitly to let
    // hosts see the item go.
    if (owns_name_) {
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName",
                                                    g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, nullptr);
      if (reply != nullptr) g_variant_unref(reply);
    }
    // root_ owns the items, so handlers that carry this are disconnected before root_ is released.
    for (auto& [id, item] : items_) g_signal_handlers_disconnect_by_data(item, this);
    if (root_ != nullptr) {
      g_signal_handlers_disconnect_by_data(root_, this);
      g_object_unref(root_);
    }
    if (server_ != nullptr) g_object_unref(server_);
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // Exports the item and its menu, then registers with the watcher; an error
  // (ServiceUnknown when no watcher runs) leaves `options` untouched.
  static Result<std::unique_ptr<TrayIcon>> create(TrayOptions& options) {
    // An early return deletes the tray, and the destructor checks each member, so it undoes only
    // what export_item got through.
    std::unique_ptr<StatusNotifierTray> tray(new StatusNotifierTray());
    Status exported = tray->export_item(options);
    if (!exported.ok()) return make_error(exported.error());
    // Blocking, so the result is known before returning: without a watcher the call fails and
    // create_tray_icon can fall back.
    Status registered = tray->register_with_watcher_sync();
    if (!registered.ok()) return make_error(registered.error());
    tray->adopt(options);
    // Watched only after registration, so the initial owner callback matches watcher_owner_ and
    // does not register a second time.
    tray->watch_watcher();
    return std::unique_ptr<TrayIcon>(std::move(tray));
  }

  Status set_item_text(const std::string& id, const std::string& text) override {
    auto it = items_.find(id);
    if (it == items_.end()) return make_error("menu item not found: " + id);
    // Hosts read the dbusmenu label; the GTK popup, which only ContextMenu shows, is kept in step.
    dbusmenu_menuitem_property_set(it->second, DBUSMENU_MENUITEM_PROP_LABEL, text.c_str());
    if (popup_) popup_->set_text(id, text);
    return {};
  }

 private:
  StatusNotifierTray() = default;

  Status export_item(const TrayOptions& options) {
    GError* error = nullptr;
    // g_bus_get_sync returns the process-wide shared session connection, with a reference that
    // this object releases.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus_ == nullptr) return take(error);
    tooltip_ = options.tooltip;
    width_ = options.icon_width;
    height_ = options.icon_height;
    // Converted once here; IconPixmap and ToolTip reads reuse argb_.
    argb_ = rgba_to_argb32(options.icon_rgba, width_, height_);

    node_ = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (node_ == nullptr) return take(error);
    // Static because GDBus keeps the vtable pointer while the object is registered; set_property
    // is null because every property is read-only.
    static const GDBusInterfaceVTable vtable = {&StatusNotifierTray::on_method, &StatusNotifierTray::on_get_property,
                                                nullptr, {}};
    registration_id_ =
        g_dbus_connection_register_object(bus_, kItemPath, node_->interfaces[0], &vtable, this, nullptr, &error);
    if (registration_id_ == 0) return take(error);

    server_ = dbusmenu_server_new(kMenuPath);
    root_ = dbusmenu_menuitem_new();
    for (const auto& entry : options.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      // An empty id becomes a separator, kept out of items_ and ids_ and given no handler, so
      // set_item_text cannot address it.
      if (entry.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        items_[entry.id] = item;
        ids_[item] = entry.id;
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&StatusNotifierTray::on_item),
                         this);
      }
      dbusmenu_menuitem_child_append(root_, item);
      g_object_unref(item);  // the root holds it
    }
    // Only the root's about-to-show is connected; a host sending AboutToShow for id 0 triggers it,
    // and click reports it as a right click.
    g_signal_connect(root_, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(&StatusNotifierTray::on_about_to_show),
                     this);
    dbusmenu_server_set_root(server_, root_);

    // A well-known name of the usual form, unique per process and icon.
    static std::atomic<int> serial{0};
    // For example, the first icon of process 1234 takes org.kde.StatusNotifierItem-1234-1, and a
    // second icon takes the suffix -2.
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, &error);
    if (reply == nullptr) return take(error);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // With do-not-queue, a taken name fails at once with a result other than 1 instead of waiting
    // in the queue.
    if (result != 1 /* primary owner */) return make_error("cannot own the bus name " + bus_name_);
    // Recorded so that the destructor releases the name only when it was granted.
    owns_name_ = true;
    return {};
  }

  Status register_with_watcher_sync() {
    GError* error = nullptr;
    // Fails with an error when no process owns the watcher name; create returns that error.
    GVariant* reply = g_dbus_connection_call_sync(bus_, kWatcherName, kWatcherPath, kWatcherName,
                                                  "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, &error);
    if (reply == nullptr) return take(error);
    g_variant_unref(reply);
    // Which watcher took us, so that only a new one is told again.
    reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(s)"),
                                        G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, nullptr);
    // A failed lookup leaves watcher_owner_ empty, so the watch's first callback then registers a
    // second time.
    if (reply != nullptr) {
      const gchar* owner = nullptr;
      g_variant_get(reply, "(&s)", &owner);
      watcher_owner_ = owner;
      g_variant_unref(reply);
    }
    return {};
  }

  // Takes over the handlers only once the item is known to be shown.
  void adopt(TrayOptions& options) {
    // on_menu is copied into the popup before it is moved into on_menu_, so both menus report to
    // the same handler.
    on_click_ = std::move(options.on_click);
    popup_ = std::make_unique<TrayPopupMenu>(options.menu, options.on_menu);
    on_menu_ = std::move(options.on_menu);
  }

  // A watcher that restarts (a panel restart) forgets its items: register again.
  void watch_watcher() {
    watch_id_ = g_bus_watch_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
          auto* tray = static_cast<StatusNotifierTray*>(self);
          if (tray->watcher_owner_ == owner) return;
          tray->watcher_owner_ = owner;
          // Asynchronous with no callback, so any error is dropped; the next owner change tries
          // again.
          g_dbus_connection_call(tray->bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                                 g_variant_new("(s)", tray->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                 kRegisterTimeoutMs, nullptr, nullptr, nullptr);
        },
        +[](GDBusConnection*, const gchar*, gpointer) {}, this, nullptr);
  }

  static Status take(GError* error) {
    // A null error still yields a message, so every caller gets a failed Status.
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return make_error(text);
  }

  // Hosts report a whole click, so it is forwarded as a press followed by a release; the plugin
  // acts on the release.
  void click(MouseButton button) {
    if (!on_click_) return;
    on_click_(button, ButtonState::Down);
    on_click_(button, ButtonState::Up);
  }

  GVariant* pixmaps() const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // The bytes of argb_ are copied into the variant; the array lists one pixmap of width by
    // height.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb_.data(), argb_.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", width_, height_, bytes);
    return g_variant_builder_end(&builder);
  }

  // An empty a(iiay) array, used for the overlay and attention pixmaps.
  static GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    std::string name = method;
    // Answer first: the handlers may open a menu or run for a while.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      tray->click(MouseButton::Left);
    } else if (name == "SecondaryActivate") {
      tray->click(MouseButton::Middle);
    } else if (name == "ContextMenu") {
      gint x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      tray->click(MouseButton::Right);
      tray->popup_at(x, y);
    }
  }

  // The host asked us to draw the menu ourselves, at its coordinates.
  void popup_at(int x, int y) {
    GdkWindow* root = gdk_get_default_root_window();
    // Without a default root window there is no display to draw on, so the menu is not shown.
    if (root == nullptr || !popup_) return;
    GdkRectangle rect{x, y, 1, 1};
    // A 1x1 rectangle anchors the menu's top-left corner at the point the host gave.
    gtk_menu_popup_at_rect(popup_->menu(), root, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    std::string name = property;
    // Fixed values for everything except the title, tooltip and pixmaps, which come from what
    // export_item stored.
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string("pell");
    if (name == "Title") return g_variant_new_string(tray->tooltip_.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return tray->pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
    if (name == "IconThemePath" || name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      // The tooltip has an empty icon name and an empty body; its title is the tooltip text, and
      // its pixmap repeats the icon.
      return g_variant_new("(s@a(iiay)ss)", "", tray->pixmaps(), tray->tooltip_.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    // Any other name gets an UnknownProperty error.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  static void on_item(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* tray = static_cast<StatusNotifierTray*>(self);
    // Maps the activated item back to its string id; items not in ids_ are ignored.
    auto it = tray->ids_.find(item);
    if (it != tray->ids_.end() && tray->on_menu_) tray->on_menu_(it->second);
  }

  // The host is about to draw the root menu: a right click on the icon.
  static gboolean on_about_to_show(DbusmenuMenuitem*, gpointer self) {
    static_cast<StatusNotifierTray*>(self)->click(MouseButton::Right);
    return FALSE;
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_id_ = 0;
  bool owns_name_ = false;
  guint watch_id_ = 0;
  std::string watcher_owner_;  // unique name of the watcher we are registered with
  std::string bus_name_;
  std::string tooltip_;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> argb_;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::map<std::string, DbusmenuMenuitem*> items_;  // owned by root_
  // The reverse of items_, which on_item uses to turn an activated item into its id.
  std::map<DbusmenuMenuitem*, std::string> ids_;
  // Empty until adopt, so clicks before a successful creation do nothing.
  std::function<void(MouseButton, ButtonState)> on_click_;
  std::function<void(const std::string&)> on_menu_;
  // The GTK menu drawn for ContextMenu; it stays null until adopt, and both popup_at and
  // set_item_text check for that.
  std::unique_ptr<TrayPopupMenu> popup_;
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> create_status_notifier_tray(TrayOptions& options) {
  // Forwards to the class, which keeps the backend type private to this file.
  return StatusNotifierTray::create(options);
}

}  // namespace pell

/*
 * Shows notifications by calling Notify on the session bus asynchronously and answering the
 * command from on_notify_reply. The answer is the id the service returns or an error. The call
 * travels in a heap PendingNotify that the reply callback takes over and frees. Permission and
 * list commands get fixed answers at once, and every unknown command is failed here rather than
 * passed on.
 */
#include "notification_plugin.h"

#include <gio/gio.h>

#include "host/core/app.h"

namespace pell {

// Prefix checks catch the numbered sounds: "Alarm3" gives alarm-clock-elapsed and "Call10" gives
// phone-incoming-call. "Default" and any unknown name give "message".
std::string sound_theme_name(const std::string& sound) {
  if (sound == "IM" || sound == "SMS") return "message-new-instant";
  if (sound == "Mail") return "message-new-email";
  if (sound == "Reminder" || sound.rfind("Alarm", 0) == 0) return "alarm-clock-elapsed";
  if (sound.rfind("Call", 0) == 0) return "phone-incoming-call";
  return "message";
}

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct PendingNotify {
  CommandCall call;
};

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A failed reply, including one cut off by the time-out, carries an error whose message goes
  // into the failure text.
  if (reply == nullptr) {
    pending->call.fail(std::string("failed to show the notification: ") + error->message);
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  // The call asked for a "(u)" reply type, so the reply matches this format.
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  pending->call.ok(Json(id));
}

class NotificationPlugin : public Plugin {
 public:
  explicit NotificationPlugin(int timeout_ms) : Plugin("notification"), timeout_ms_(timeout_ms) {}

  // Always returns true: every command is answered here, unknown ones with a failure.
  bool dispatch(App& app, const CommandCall& call) override {
    const std::string& c = call.command();
    if (c == "is_permission_granted") {
      call.ok(true);
    } else if (c == "request_permission" || c == "permission_state" || c == "check_permissions") {
      call.ok("granted");
    } else if (c == "notify" || c == "show") {
      notify(app, call);
    } else if (c == "get_active" || c == "get_pending" || c == "list_channels") {
      call.ok(Json::array());
    } else {
      call.fail("notification command " + c + " is not supported on this desktop");
    }
    return true;
  }

 private:
  void notify(App& app, const CommandCall& call) {
    auto options = command_arg<Json>(call, "options");
    if (!options) return call.fail(options.error());
    // title is required and must be a string; body and sound are optional.
    if (!options->is_object() || !options->contains("title") || !(*options)["title"].is_string()) {
      return call.fail(argument_error(call.command(), "options", "missing the text `title`"));
    }
    std::string title = (*options)["title"].get<std::string>();
    std::string body = options->value("body", "");
    std::string sound = options->contains("sound") && (*options)["sound"].is_string()
                            ? (*options)["sound"].get<std::string>()
                            : "Default";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      call.fail(std::string("no session bus for notifications: ") + error->message);
      g_error_free(error);
      return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound_theme_name(sound).c_str()));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // Notify arguments in order: app name, replaces id 0 for a new notification, no icon, summary,
    // body, no actions, hints, and expire time -1 for the server's default.
    GVariant* args = g_variant_new("(susssasa{sv}i)", app.config().product_name.c_str(), 0u, "", title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
    // timeout_ms_ bounds the wait for the reply, and the reply arrives on the GLib main context.
    g_dbus_connection_call(bus, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, on_notify_reply,
                           new PendingNotify{call});
    g_object_unref(bus);
  }

  int timeout_ms_;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin(int timeout_ms) {
  return std::make_unique<NotificationPlugin>(timeout_ms);
}

}  // namespace pell

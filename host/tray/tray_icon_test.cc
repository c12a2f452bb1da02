// The tray icon on a private D-Bus and the test run's X display (skipped
// without one): the fallback when no watcher runs, and the StatusNotifierItem
// driven as a tray host would, through a second bus connection.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <mutex>
#include <thread>

#include "tray_icon.h"
#include "tray_internal.h"

namespace pell {
namespace {

// One private bus for the whole run, up before anything asks for the session bus.
class PrivateBus : public ::testing::Environment {
 public:
  // Every connection in the run, including the item's shared session connection, lands on this
  // bus; GTK is set up only when a display was present, and display_ok gates each tray test.
  void SetUp() override {
    // The private bus setup clears DISPLAY; the display stays the run's own.
    std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    if (display.empty()) return;
    g_setenv("DISPLAY", display.c_str(), TRUE);
    // Keeps GTK's accessibility bridge from starting.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    display_ok = gtk_init_check(nullptr, nullptr);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  static inline bool display_ok = false;

 private:
  GTestDBus* bus_ = nullptr;
};
::testing::Environment* const bus_env = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Opens a separate, unshared peer on the private bus, so the fake watcher and the fake host call
// under names distinct from the item's; returns null on failure, since no GError is requested.
GDBusConnection* new_connection() {
  return g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A StatusNotifierWatcher on a thread and main context of its own, since the
// item registers with a blocking call from the main thread.
class FakeWatcher {
 public:
  // Blocks until run() has registered the watcher object and claimed its name, so an item created
  // right after construction already finds the watcher.
  FakeWatcher() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mu_);
    ready_cv_.wait(lock, [this] { return ready_; });
  }
  ~FakeWatcher() {
    // The loop runs on the other thread, so the quit is queued into that loop's own context; join
    // then waits for run() to release everything.
    g_main_context_invoke(context_, +[](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  // Returns a copy under the lock, because registrations are recorded on the watcher's thread.
  std::vector<std::string> registered() {
    std::lock_guard lock(mu_);
    return registered_;
  }

 private:
  // The context becomes thread-default before the connection is made and the object registered, so
  // the watcher's method calls are dispatched to this thread's loop.
  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* bus = new_connection();
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'><method name='RegisterStatusNotifierItem'>"
        "<arg name='service' type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer self) {
          auto* watcher = static_cast<FakeWatcher*>(self);
          const gchar* service = nullptr;
          // &s borrows from params, so the string is copied into registered_ before the handler
          // returns.
          g_variant_get(params, "(&s)", &service);
          {
            std::lock_guard lock(watcher->mu_);
            watcher->registered_.push_back(service);
          }
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
    // Claims the watcher name, so calls to it and the item's name watch reach this connection.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr);
    if (reply) g_variant_unref(reply);
    {
      std::lock_guard lock(mu_);
      // Set only after the name is claimed, so the item's first registration cannot miss the
      // watcher.
      ready_ = true;
    }
    ready_cv_.notify_all();
    // Serves calls until the destructor's quit; closing the connection afterwards leaves the
    // watcher name without an owner, which the restart test relies on.
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::condition_variable ready_cv_;
  bool ready_ = false;                   // guarded by mu_
  std::vector<std::string> registered_;  // guarded by mu_
};

// Every on_click and on_menu call the tray makes, in order.
struct Record {
  std::vector<std::pair<MouseButton, ButtonState>> clicks;
  std::vector<std::string> menu;
};

// Fills rgba with a 32x32 image that is zero except for its first pixel, and wires both handlers
// to append to record; rgba and record must outlive the options, which point into rgba and capture
// record by reference.
TrayOptions options_for(Record& record, std::vector<uint8_t>& rgba) {
  rgba.assign(32 * 32 * 4, 0);
  rgba[0] = 0x11, rgba[1] = 0x22, rgba[2] = 0x33, rgba[3] = 0x44;  // first pixel R G B A
  TrayOptions options;
  options.menu = {{"toggle-mini-window", "开启浮窗"}, {"setting", "设置"}, {"", ""}, {"quit", "退出"}};
  options.tooltip = "Pell 待办";
  options.icon_rgba = rgba.data();
  options.icon_width = 32;
  options.icon_height = 32;
  options.on_click = [&record](MouseButton b, ButtonState s) { record.clicks.emplace_back(b, s); };
  options.on_menu = [&record](const std::string& id) { record.menu.push_back(id); };
  return options;
}

// Calls a method from the host's side while the main loop serves the item.
GVariant* host_call(GDBusConnection* host, const std::string& name, const char* path, const char* interface,
                    const char* method, GVariant* params) {
  // Lives on this stack frame, which outlives the call because the loop below spins until the
  // callback sets done.
  struct Pending {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } pending;
  g_dbus_connection_call(
      host, name.c_str(), path, interface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* error = nullptr;
        p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
          p->error = error->message;
          g_error_free(error);
        }
        p->done = true;
      },
      &pending);
  while (!pending.done) g_main_context_iteration(nullptr, TRUE);
  // On error the reply is null and the failure is reported under the method name; the caller still
  // receives the null reply.
  EXPECT_EQ(pending.error, "") << method;
  return pending.reply;
}

GVariant* get_property(GDBusConnection* host, const std::string& name, const char* property) {
  GVariant* reply = host_call(host, name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The root's children as (id, label) pairs, separators with an empty label.
std::vector<std::pair<int, std::string>> menu_layout(GDBusConnection* host, const std::string& name) {
  // Asks for the layout from the root (id 0) at unlimited depth (-1), with an empty property
  // filter so that all properties come back.
  const gchar* none[] = {nullptr};
  GVariant* reply = host_call(host, name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii^as)", 0, -1, none));
  guint revision = 0;
  GVariant* layout = nullptr;
  // The reply holds the revision and the root node (id, properties, children); only the children,
  // at index 2, are walked.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  std::vector<std::pair<int, std::string>> out;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is boxed in a variant and has the same (ia{sv}av) shape as the root.
    GVariant* child = g_variant_get_variant(boxed);
    gint id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = "";
    // A separator has no label property, so label keeps its empty default; emplace_back copies the
    // borrowed string before props is released.
    g_variant_lookup(props, "label", "&s", &label);
    out.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

struct TrayIconTest : ::testing::Test {
  void SetUp() override {
    if (!PrivateBus::display_ok) GTEST_SKIP() << "no X display";
  }
};

TEST_F(TrayIconTest, WithoutAWatcherTheXEmbedIconIsUsed) {
  Record record;
  std::vector<uint8_t> rgba;
  TrayOptions options = options_for(record, rgba);
  // No watcher runs in this test, so registration fails and the error text names the watcher.
  auto notifier = create_status_notifier_tray(options);
  ASSERT_FALSE(notifier.ok());
  EXPECT_NE(notifier.error().find("StatusNotifierWatcher"), std::string::npos) << notifier.error();
  // Handlers are moved out only after a successful registration, so a failed attempt still leaves
  // them for the fallback.
  EXPECT_TRUE(options.on_click && options.on_menu) << "a failed attempt leaves the handlers for the fallback";

  auto tray = create_tray_icon(options_for(record, rgba));
  ASSERT_TRUE(tray.ok()) << tray.error();
  EXPECT_TRUE((*tray)->set_item_text("toggle-mini-window", "关闭浮窗").ok());
  EXPECT_FALSE((*tray)->set_item_text("nope", "x").ok());
}

TEST_F(TrayIconTest, StatusNotifierItemAsAHostSeesIt) {
  FakeWatcher watcher;
  Record record;
  std::vector<uint8_t> rgba;
  auto tray = create_tray_icon(options_for(record, rgba));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_EQ(watcher.registered().size(), 1u);
  std::string name = watcher.registered()[0];
  EXPECT_EQ(name.rfind("org.kde.StatusNotifierItem-", 0), 0u) << name;
  GDBusConnection* host = new_connection();

  GVariant* pixmaps = get_property(host, name, "IconPixmap");
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  // Element size 1 reads the pixmap as one flat byte array: 32*32*4 = 4096 bytes.
  auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 32);
  ASSERT_EQ(size, 32u * 32 * 4);
  // The first pixel, 11 22 33 44 in RGBA, comes back as 44 11 22 33, with alpha first.
  EXPECT_EQ(std::vector<uint8_t>(argb, argb + 4), (std::vector<uint8_t>{0x44, 0x11, 0x22, 0x33}));
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);

  GVariant* tooltip = get_property(host, name, "ToolTip");
  const gchar* title = nullptr;
  // Child 2 of the (sa(iiay)ss) tooltip is its title, which carries the tooltip text.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Pell 待办");
  g_variant_unref(tooltip);
  GVariant* menu_path = get_property(host, name, "Menu");
  EXPECT_STREQ(g_variant_get_string(menu_path, nullptr), "/MenuBar");
  g_variant_unref(menu_path);

  using Click = std::pair<MouseButton, ButtonState>;
  // Activate counts as a left click, reported as a press and then a release; no menu handler runs.
  g_variant_unref(host_call(host, name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                            g_variant_new("(ii)", 5, 5)));
  EXPECT_EQ(record.clicks, (std::vector<Click>{{MouseButton::Left, ButtonState::Down},
                                               {MouseButton::Left, ButtonState::Up}}));
  EXPECT_TRUE(record.menu.empty());

  record.clicks.clear();
  // The host preparing to show the root menu (id 0) counts as a right click, which gives the
  // plugin a chance to retitle items before they are drawn.
  g_variant_unref(host_call(host, name, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0)));
  EXPECT_EQ(record.clicks, (std::vector<Click>{{MouseButton::Right, ButtonState::Down},
                                               {MouseButton::Right, ButtonState::Up}}));

  auto layout = menu_layout(host, name);
  ASSERT_EQ(layout.size(), 4u);
  EXPECT_EQ(layout[0].second, "开启浮窗");
  EXPECT_EQ(layout[1].second, "设置");
  EXPECT_EQ(layout[2].second, "");
  EXPECT_EQ(layout[3].second, "退出");

  ASSERT_TRUE((*tray)->set_item_text("toggle-mini-window", "关闭浮窗").ok());
  EXPECT_EQ(menu_layout(host, name)[0].second, "关闭浮窗");
  EXPECT_FALSE((*tray)->set_item_text("nope", "x").ok());

  for (int index : {1, 3}) {
    // Sends clicked events for the dbusmenu ids of the second and fourth entries; the item maps
    // each back to its string id.
    g_variant_unref(host_call(host, name, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", layout[index].first, "clicked", g_variant_new_int32(0), 0u)));
  }
  // The activations may arrive after the Event replies, so the loop is pumped up to 50 times until
  // both are recorded.
  for (int i = 0; i < 50 && record.menu.size() < 2; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(record.menu, (std::vector<std::string>{"setting", "quit"}));

  tray->reset();
  g_object_unref(host);
}

TEST_F(TrayIconTest, RegistersAgainWhenTheWatcherRestarts) {
  Record record;
  std::vector<uint8_t> rgba;
  // Held in a unique_ptr so it can be destroyed mid-test, which closes its connection and frees
  // the watcher name.
  auto first = std::make_unique<FakeWatcher>();
  auto tray = create_tray_icon(options_for(record, rgba));
  ASSERT_TRUE(tray.ok()) << tray.error();
  ASSERT_EQ(first->registered().size(), 1u);
  std::string name = first->registered()[0];
  first.reset();  // the panel goes away
  FakeWatcher second;
  // The item learns of the new owner only through its name watch on the main context, so the loop
  // is pumped with 2 ms sleeps, for roughly a second at most.
  for (int i = 0; i < 500 && second.registered().empty(); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  // The same bus name arrives, so the item registered again instead of taking a new name.
  EXPECT_EQ(second.registered(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace pell

// The GTK shell's loop, posted work, monitors, dialogs and tray; windows are in
// gtk_window.cc, the scheme and command transport in gtk_transport.cc.
#include "gtk_shell.h"

#include <algorithm>
#include <cctype>

#include "gtk_shell_impl.h"

namespace pell {

namespace {

// WebKit calls this for each pell: request, with the Impl that create registered as `data`.
void scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<GtkShell::Impl*>(data)->handle_request(request);
}

// WebKitWebDriver's first create-web-view of a session gets the main window's
// view, which was made controlled by automation before the session existed.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  // After one view has been handed out, every later call returns null.
  if (impl->automation_view_given) return nullptr;
  ShellWindow* main = impl->find("main");
  // Without a window labelled "main", the first window in the map's iteration order stands in.
  if (main == nullptr && !impl->windows.empty()) main = impl->windows.begin()->second.get();
  if (main == nullptr) return nullptr;
  impl->automation_view_given = true;
  return main->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // The session is given the application name; the info object is released right after it is
  // handed over.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pell");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

gboolean drain_posted(gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  // The queue is swapped out under the lock and run without it, so a piece of work can post more
  // work without blocking. That new work lands in the fresh queue and runs on a later pass.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(impl->posted_mu);
    batch.swap(impl->posted);
  }
  for (auto& work : batch) work();
  std::lock_guard lock(impl->posted_mu);
  // Work posted while the batch ran keeps the idle source alive. Otherwise drain_source is cleared
  // under the same lock that post_to_main takes, so the next post adds a new source.
  if (!impl->posted.empty()) return G_SOURCE_CONTINUE;
  impl->drain_source = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

Monitor monitor_info(GdkMonitor* monitor, int index) {
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  // GDK's geometry is in logical pixels; multiplying by the integer scale, at least 1, gives
  // physical pixels. For example, a 1280x720 monitor at scale 2 is reported as 2560x1440.
  int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const char* model = gdk_monitor_get_model(monitor);
  // A monitor with a missing or empty model is named by its index, as "monitor 1".
  std::string name = model && *model ? model : "monitor " + std::to_string(index);
  return Monitor{name, {r.x * s, r.y * s}, {static_cast<uint32_t>(r.width * s), static_cast<uint32_t>(r.height * s)},
                 static_cast<double>(s)};
}

ShellWindow* GtkShell::Impl::find(const std::string& label) const {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

// A linear search over all windows; the result is null when no window owns the view.
ShellWindow* GtkShell::Impl::find_by_view(WebKitWebView* view) const {
  for (const auto& [label, w] : windows) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

// Which window comes first depends on the map's iteration order, not on the order of creation.
WebKitWebView* GtkShell::Impl::any_view() const { return windows.empty() ? nullptr : windows.begin()->second->view; }

void GtkShell::Impl::fire(ShellWindow* w, WindowEvent& event) {
  auto listeners = w->listeners;  // a listener may add listeners or destroy the window
  for (auto& listener : listeners) listener(event);
}

Result<std::unique_ptr<GtkShell>> GtkShell::create(GtkShellOptions options) {
  // Fails before anything is made when GTK cannot open a display.
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  auto impl = std::make_unique<Impl>();
  impl->assets = options.assets ? options.assets : &embedded_assets();
  impl->ai_page_assets = options.ai_page_assets ? options.ai_page_assets : &embedded_ai_page_assets();

  // The icon is set only when the buffer holds exactly width × height × 4 bytes; a 32x32 icon, for
  // example, needs 4096 bytes. Any other size leaves no default icon.
  if (options.icon_width > 0 && options.icon_rgba.size() == static_cast<size_t>(options.icon_width * options.icon_height * 4)) {
    GBytes* bytes = g_bytes_new(options.icon_rgba.data(), options.icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, options.icon_width,
                                                options.icon_height, options.icon_width * 4);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
    g_bytes_unref(bytes);
  }

  // Without a data folder nothing is kept (tests).
  WebKitWebsiteDataManager* data =
      options.data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", options.data_dir.c_str(), "base-cache-directory",
                                            options.cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Requests for pell: URIs from every view of this context go to scheme_request. The scheme is
  // registered as secure and CORS enabled, so its pages count as a secure origin and may be
  // fetched across origins.
  webkit_web_context_register_uri_scheme(impl->context, "pell", scheme_request, impl.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "pell");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "pell");
  save_downloads(impl.get());
  // Automation is turned on only when asked for. Each session then has its create-web-view
  // answered with a window that already exists.
  if (options.automation) {
    webkit_web_context_set_automation_allowed(impl->context, TRUE);
    g_signal_connect(impl->context, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }

  impl->settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(impl->settings, TRUE);
  webkit_settings_set_enable_developer_extras(impl->settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(impl->settings, FALSE);
  // WebKitGTK's default (accelerated) policy in every start, so that the
  // end-to-end tests see what users get. The software-only policy would save
  // memory, but it stops repainting a view for good once GTK's XIM input
  // method (the default in Chinese locales) has had a text field's focus.

  impl->options = std::move(options);
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(impl)));
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  // Listeners belong to an app that is gone by now; destroy windows quietly.
  for (auto& [label, w] : impl_->windows) w->listeners.clear();
  while (!impl_->windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl_->windows.begin()->second->window));
  // The tray and the answer piece sweep are stopped only after every window is gone.
  impl_->tray.reset();
  impl_->stop_answer_piece_sweep();
  {
    // The idle source is removed under posted_mu, the lock post_to_main takes to read and set
    // drain_source.
    std::lock_guard lock(impl_->posted_mu);
    if (impl_->drain_source != 0) g_source_remove(impl_->drain_source);
    impl_->drain_source = 0;
  }
  g_clear_object(&impl_->settings);
  // The context is released last, after the settings and after every view that used it.
  g_clear_object(&impl_->context);
}

void GtkShell::set_command_router(std::function<void(const CommandCall&)> router) { impl_->router = std::move(router); }

int GtkShell::run(std::function<void()> on_ready) {
  // on_ready runs as posted work, so it starts only once gtk_main is running.
  if (on_ready) post(std::move(on_ready));
  // A quit called before run skips the loop entirely and returns the stored code.
  if (!impl_->quit_requested) gtk_main();
  return impl_->exit_code;
}

void GtkShell::quit(int code) {
  impl_->exit_code = code;
  impl_->quit_requested = true;  // a quit before the loop runs ends it at once
  // gtk_main_quit is called only while a loop is running.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::post(std::function<void()> work) { impl_->post_to_main(std::move(work)); }

void GtkShell::Impl::post_to_main(std::function<void()> work) {
  std::lock_guard lock(posted_mu);
  posted.push_back(std::move(work));
  // One idle source drains the whole queue; posts made while it is pending only append.
  if (drain_source == 0) drain_source = g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted, this, nullptr);
}

std::vector<Monitor> GtkShell::available_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    monitors.push_back(monitor_info(gdk_display_get_monitor(display, i), i));
  }
  return monitors;
}

std::optional<Monitor> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    // With no primary monitor reported, the first monitor is returned; with no monitors at all,
    // the result is nullopt.
    if (primary == nullptr || m == primary) return monitor_info(m, i);
  }
  return std::nullopt;
}

Result<PhysicalPosition> GtkShell::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (pointer == nullptr) return make_error("no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  // The pointer's position is scaled by the factor of the monitor under it, or by 1 when no
  // monitor is found there.
  int s = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return PhysicalPosition{x * s, y * s};
}

Result<std::string> GtkShell::theme(const std::string& label) {
  // The label is only checked to exist; the answer comes from GTK's global settings, so it is the
  // same for every window.
  if (!impl_->find(label)) return make_error("window not found: " + label);
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme_name = name ? name : "";
  g_free(name);
  std::transform(theme_name.begin(), theme_name.end(), theme_name.begin(), [](unsigned char c) { return std::tolower(c); });
  // The result is dark when GTK prefers a dark theme or when the lowercased theme name contains
  // "dark"; for example, "Adwaita-Dark" gives dark.
  return std::string(prefer_dark || theme_name.find("dark") != std::string::npos ? "dark" : "light");
}

Status GtkShell::create_tray(TrayOptions options) {
  // A second tray is refused rather than replacing the first.
  if (impl_->tray) return make_error("the tray icon exists already");
  auto tray = create_tray_icon(std::move(options));
  if (!tray) return make_error(tray.error());
  impl_->tray = std::move(tray).value();
  return {};
}

Status GtkShell::set_tray_item_text(const std::string& id, const std::string& text) {
  if (!impl_->tray) return make_error("there is no tray icon");
  return impl_->tray->set_item_text(id, text);
}

void GtkShell::message_box(const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // gtk_dialog_run blocks and runs its own loop until the dialog is answered or closed.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkShell::notice_box(const std::string& caption, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, static_cast<GtkDialogFlags>(0), GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // notice_box returns at once; the dialog destroys itself when it is answered.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(dialog);
}

int GtkShell::choice_box(const std::string& caption, const std::string& text,
                         const std::vector<std::string>& choices) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  for (size_t i = 0; i < choices.size(); ++i) {
    // Each button's response id is its index in `choices`; with underlines on, a "_" in the text
    // marks a mnemonic.
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), choices[i].c_str(), static_cast<gint>(i));
    gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
  }
  // The first choice is the default response.
  if (!choices.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // A closed dialog's negative response, or any id outside the choices, becomes -1.
  return response >= 0 && response < static_cast<gint>(choices.size()) ? response : -1;
}

}  // namespace pell

// Windows of the GTK shell: each a GtkWindow holding one WebKitWebView. GTK
// works in logical pixels; every query and action here answers and takes
// physical pixels (logical x the window's scale factor).
#include <cmath>

#include "first_geometry.h"
#include "gtk_shell_impl.h"
#include "host/core/console.h"
#include "host/core/json.h"
#include "x11_focus.h"

// Xlib's `Status` macro would rename ours.
#include <gdk/gdkx.h>
#undef Status

namespace pell {

namespace {

// Every lookup below answers an unknown label with this error, so its text ("window not found:
// mask") is what callers and tests see.
Error no_window(const std::string& label) { return make_error("window not found: " + label); }

// GTK's integer scale factor, never below 1, so the divisions in set_size and set_position cannot
// divide by zero.
int scale_of(const ShellWindow* w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w->window))); }

// Only a realized and visible window has a GdkWindow whose geometry reflects the screen; before
// that the GtkWindow's requested values are used.
bool mapped(const ShellWindow* w) {
  return gtk_widget_get_realized(GTK_WIDGET(w->window)) && gtk_widget_get_visible(GTK_WIDGET(w->window));
}

// The window's rectangle in logical pixels, with its frame (`outer`) or its
// client area; before the window is mapped, what was asked for.
GdkRectangle window_rect(ShellWindow* w, bool outer) {
  // Mapped: the outer rectangle is the frame extents, decorations included, and the inner one is
  // the client area's root origin with GTK's size. Unmapped: both are the requested position and
  // size, so outer and inner agree.
  GdkRectangle r{0, 0, 0, 0};
  if (mapped(w)) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (outer) {
      gdk_window_get_frame_extents(gdk, &r);
      return r;
    }
    gdk_window_get_origin(gdk, &r.x, &r.y);
  } else {
    gtk_window_get_position(w->window, &r.x, &r.y);
  }
  gtk_window_get_size(w->window, &r.width, &r.height);
  return r;
}

// Multiplies logical by the integer scale, e.g. 300x184 at scale 2 gives 600x368.
PhysicalSize physical_size(const GdkRectangle& r, int scale) {
  return PhysicalSize{static_cast<uint32_t>(r.width * scale), static_cast<uint32_t>(r.height * scale)};
}

// Size hints: the minimum and maximum of the options, or a fixed size for a
// window that is not resizable (GTK's own non-resizable mode shrinks a web
// view to its tiny natural size).
void apply_size_hints(ShellWindow* w, int width, int height) {
  // A fixed window gets min = max = the given size, e.g. 300x184 pins both. A resizable one gets
  // the option limits, a missing minimum dimension taking 1 and a missing maximum G_MAXSHORT; with
  // no limits the mask stays 0.
  GdkGeometry geometry{};
  int mask = 0;
  if (!w->resizable) {
    geometry.min_width = geometry.max_width = width;
    geometry.min_height = geometry.max_height = height;
    mask = GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE;
  } else {
    const auto& o = w->options;
    if (o.min_width || o.min_height) {
      geometry.min_width = static_cast<int>(o.min_width.value_or(1));
      geometry.min_height = static_cast<int>(o.min_height.value_or(1));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (o.max_width || o.max_height) {
      geometry.max_width = static_cast<int>(o.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(o.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
  }
  // A null geometry widget makes the hints apply to the toplevel itself.
  gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GdkWindowHints(mask));
}

// Window-manager functions for maximize and minimize; only decorated windows
// under a window manager show the difference.
void apply_functions(ShellWindow* w) {
  // Before realize there is no GdkWindow, so on_realize calls this again. When all three functions
  // are allowed the window manager's defaults are left untouched.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (gdk == nullptr || (w->maximizable && w->minimizable && w->closable)) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_RESIZE;
  if (w->maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (w->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (w->closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

// An empty input region lets pointer events pass through the window; a null region restores the
// normal input shape. Like apply_functions it needs a GdkWindow and is repeated on realize.
void apply_ignore_cursor_events(ShellWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (gdk == nullptr) return;
  if (w->ignore_cursor_events) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
}

// The work area, in logical pixels, of the monitor a new window belongs on: the
// one holding its asked position, else the primary one.
Area work_area_for(const WindowOptions& options) {
  // The monitor at the asked point is used only for a non-centered window with both x and y given.
  // Otherwise the primary, then the first monitor; with none, an unbounded G_MAXSHORT square at
  // the origin.
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  if (!options.center && options.x && options.y) {
    monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(std::lround(*options.x)),
                                               static_cast<int>(std::lround(*options.y)));
  }
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return Area{0, 0, G_MAXSHORT, G_MAXSHORT};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return Area{area.x, area.y, area.width, area.height};
}

// The first size and place, kept inside the work area (see first_geometry.h).
FirstGeometry first_geometry_of(const WindowOptions& options) {
  // Sizes are rounded and kept at least 1, e.g. width 299.6 becomes 300 and 0 becomes 1. A
  // position is passed only when both x and y are set.
  FirstGeometryRequest request;
  request.width = std::max(1, static_cast<int>(std::lround(options.width)));
  request.height = std::max(1, static_cast<int>(std::lround(options.height)));
  request.min_width = static_cast<int>(std::lround(options.min_width.value_or(1)));
  request.min_height = static_cast<int>(std::lround(options.min_height.value_or(1)));
  request.center = options.center;
  if (options.x && options.y) {
    request.x = static_cast<int>(std::lround(*options.x));
    request.y = static_cast<int>(std::lround(*options.y));
  }
  return fit_first_geometry(request, work_area_for(options));
}

// The label is JSON-encoded with non-ASCII escaped and invalid UTF-8 replaced, so any label stays
// a valid string literal. Label main yields window.__PELL_WINDOW__=Object.freeze({label:"main"});
// the freeze keeps the page from changing it.
std::string page_globals_script(const std::string& label, bool automation) {
  std::string script = "window.__PELL_WINDOW__=Object.freeze({label:" +
                       Json(label).dump(-1, ' ', true, Json::error_handler_t::replace) + "});";
  if (automation) script += "window.__PELL_AUTOMATION__=true;";
  return script;
}

// Signal handlers; `data` is the ShellWindow.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // A close from the window manager. Listeners see CloseRequested first and may prevent it.
  auto* w = static_cast<ShellWindow*>(data);
  WindowEvent event(WindowEventKind::CloseRequested, w->label);
  w->shell->fire(w, event);
  return event.close_prevented() ? TRUE : FALSE;  // FALSE lets GTK destroy the window
}

void on_destroy(GtkWidget*, gpointer data) {
  // The label is copied because erasing the record below deletes w and the label with it.
  auto* w = static_cast<ShellWindow*>(data);
  GtkShell::Impl* shell = w->shell;
  std::string label = w->label;
  WindowEvent event(WindowEventKind::Destroyed, label);
  shell->fire(w, event);
  // Disconnecting by data stops any later signal of the view or window from reaching the freed
  // record.
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  // Answer pieces kept for this window's page can no longer be asked for, so they are freed now
  // rather than by the sweep.
  shell->answer_pieces.drop_page(w->page_id);
  // Nothing may touch w after this line.
  shell->windows.erase(label);  // deletes w
}

// Moved carries the outer position (the frame's, so a window manager's first
// configure at 0,0 inside its frame does not count); Resized the inner size.
gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, gpointer data) {
  // Position is taken from the frame extents and size from the event, both scaled to physical
  // pixels. The first configure always fires both Moved and Resized; later ones fire only on
  // change.
  auto* w = static_cast<ShellWindow*>(data);
  int s = scale_of(w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w->window)), &frame);
  PhysicalPosition position{frame.x * s, frame.y * s};
  PhysicalSize size{static_cast<uint32_t>(configure->width * s), static_cast<uint32_t>(configure->height * s)};
  bool first = !w->configured;
  w->configured = true;
  if (first || !(position == w->last_position)) {
    w->last_position = position;
    WindowEvent event(WindowEventKind::Moved, w->label);
    event.position = position;
    w->shell->fire(w, event);
  }
  if (w->shell->find(w->label) == w && (first || !(size == w->last_size))) {
    w->last_size = size;
    WindowEvent event(WindowEventKind::Resized, w->label);
    event.size = size;
    w->shell->fire(w, event);
  }
  return FALSE;
}

// Shared by focus-in and focus-out; the event's `in` picks Focused or Blurred.
gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  WindowEvent event(focus->in ? WindowEventKind::Focused : WindowEventKind::Blurred, w->label);
  w->shell->fire(w, event);
  return FALSE;
}

// Caches the state so is_minimized and window_flag need no query; it stays 0 until the first state
// event.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
  static_cast<ShellWindow*>(data)->state = state->new_window_state;
  return FALSE;
}

// Reports the new integer scale, the same value scale_factor returns.
void on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  WindowEvent event(WindowEventKind::ScaleChanged, w->label);
  event.scale_factor = scale_of(w);
  w->shell->fire(w, event);
}

// These two settings need a GdkWindow, which exists only from realize on.
void on_realize(GtkWidget*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  apply_functions(w);
  apply_ignore_cursor_events(w);
}

// window.close() in the page, or WebDriver closing the window.
void on_view_close(WebKitWebView*, gpointer data) {
  // Destroying skips delete-event, so no CloseRequested fires and listeners cannot prevent it;
  // on_destroy still runs.
  auto* w = static_cast<ShellWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(w->window));
}

// A crashed web process loses the page; load it again rather than leave a blank window.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The termination reason is logged as its enum number.
  auto* w = static_cast<ShellWindow*>(data);
  stderr_line("[Shell] web process of window " + w->label + " ended (" + std::to_string(static_cast<int>(reason)) + "); reloading");
  webkit_web_view_reload(view);
}

WebKitWebView* make_view(GtkShell::Impl* shell, const WindowOptions& options) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string origin_pattern = std::string(kOrigin) + "/*";
  const char* allow[] = {origin_pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      page_globals_script(options.label, shell->options.automation).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  gboolean automation = shell->options.automation ? TRUE : FALSE;
  GObject* view = nullptr;
  // The first view takes the shell's web context; later ones name a live view as related, which
  // shares its web process and context.
  if (WebKitWebView* related = shell->any_view()) {
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                 "settings", shell->settings, "is-controlled-by-automation", automation, nullptr));
  } else {
    view = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context, "user-content-manager",
                                 content, "settings", shell->settings, "is-controlled-by-automation", automation,
                                 nullptr));
  }
  // The view holds the content manager through its property; this drops only the local reference.
  g_object_unref(content);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace

std::string window_url(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  size_t start = url.find_first_not_of('/');
  return std::string(kOrigin) + "/" + (start == std::string::npos ? "" : url.substr(start));
}

Result<std::unique_ptr<ShellWindow>> make_shell_window(GtkShell::Impl* shell, const WindowOptions& options) {
  // The flags GTK does not report back start from the options; always-on-top wins, so both set
  // leaves only on-top.
  auto w = std::make_unique<ShellWindow>();
  w->shell = shell;
  w->label = options.label;
  w->options = options;
  w->resizable = options.resizable;
  w->maximizable = options.maximizable;
  w->minimizable = options.minimizable;
  w->closable = options.closable;
  w->always_on_top = options.always_on_top;
  w->always_on_bottom = options.always_on_bottom && !options.always_on_top;
  w->skip_taskbar = options.skip_taskbar;

  ShellWindow* parent = options.parent ? shell->find(*options.parent) : nullptr;
  // The parent is checked before any GTK object is made, so this failure leaves nothing to free.
  if (options.parent && parent == nullptr) return make_error("parent window not found: " + *options.parent);

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWidget* widget = GTK_WIDGET(w->window);
  gtk_window_set_title(w->window, options.title.c_str());
  // The label doubles as the X11 window role.
  gtk_window_set_role(w->window, options.label.c_str());
  if (options.transparent) {
    // Blends only under a compositor; without one the page's background shows black corners.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  gtk_window_set_decorated(w->window, options.decorations);
  gtk_window_set_deletable(w->window, options.closable);
  // Must be set before the window is mapped: without a window manager later changes are lost.
  gtk_window_set_skip_taskbar_hint(w->window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(w->window, options.skip_taskbar);
  gtk_window_set_keep_above(w->window, w->always_on_top);
  gtk_window_set_keep_below(w->window, w->always_on_bottom);
  gtk_window_set_focus_on_map(w->window, options.focus);

  FirstGeometry first = first_geometry_of(options);
  // The default size and the size hints take the fitted frame size, so a fixed window is pinned to
  // that size.
  gtk_window_set_default_size(w->window, first.frame.width, first.frame.height);
  apply_size_hints(w.get(), first.frame.width, first.frame.height);
  if (first.has_position) gtk_window_move(w->window, first.frame.x, first.frame.y);
  if (parent != nullptr) gtk_window_set_transient_for(w->window, parent->window);

  w->view = make_view(shell, options);
  if (options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  // The signals get the raw record. The unique_ptr moves into the shell's map in create_window,
  // and the record lives until on_destroy erases it.
  ShellWindow* raw = w.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), raw);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_changed), raw);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), raw);
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw);
  guard_navigation(raw);

  // Maximize and fullscreen are asked before the first show, so the window can map in that state.
  if (options.maximized) gtk_window_maximize(w->window);
  if (options.fullscreen) gtk_window_fullscreen(w->window);
  // Loading comes last, after the navigation guard is in place.
  webkit_web_view_load_uri(w->view, window_url(options.url).c_str());
  return w;
}

Status GtkShell::create_window(const WindowOptions& options) {
  // A duplicate label is refused before any window is built, and the existing window is left
  // untouched.
  if (impl_->find(options.label)) return make_error("a window with label `" + options.label + "` already exists");
  auto made = make_shell_window(impl_.get(), options);
  if (!made) return make_error(made.error());
  ShellWindow* w = made->get();
  impl_->windows[options.label] = std::move(made).value();
  // A window created hidden is neither shown nor presented; focus is taken only for a visible one.
  if (options.visible) {
    gtk_widget_show(GTK_WIDGET(w->window));
    if (options.focus) gtk_window_present(w->window);
  }
  return {};
}

// Labels come out in std::map order, i.e. sorted.
std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, w] : impl_->windows) labels.push_back(label);
  return labels;
}

bool GtkShell::has_window(const std::string& label) const { return impl_->find(label) != nullptr; }

// GTK's own visibility: a minimized or off-screen window still counts as visible.
Result<bool> GtkShell::is_visible(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  return gtk_widget_get_visible(GTK_WIDGET(w->window)) != FALSE;
}

Status GtkShell::show(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  gtk_widget_show(GTK_WIDGET(w->window));
  return {};
}

Status GtkShell::hide(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  gtk_widget_hide(GTK_WIDGET(w->window));
  return {};
}

// Read from the state cached by on_window_state; false until the first state event arrives.
Result<bool> GtkShell::is_minimized(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  return (w->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Status GtkShell::minimize(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  gtk_window_iconify(w->window);
  return {};
}

Status GtkShell::unminimize(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  gtk_window_deiconify(w->window);
  return {};
}

// Asks the X server for the keyboard focus rather than trusting GTK's own idea of it.
Result<bool> GtkShell::is_focused(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  return x11_has_keyboard_focus(gtk_widget_get_window(GTK_WIDGET(w->window)));
}

// Presenting raises and activates the window; an explicit focus follows only once it is mapped and
// has a GdkWindow.
Status GtkShell::set_focus(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  gtk_window_present_with_time(w->window, GDK_CURRENT_TIME);
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window)); gdk && mapped(w)) gdk_window_focus(gdk, GDK_CURRENT_TIME);
  return {};
}

// Before mapping this is the requested size without a frame.
Result<PhysicalSize> GtkShell::outer_size(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkRectangle r = window_rect(w, true);
  return physical_size(r, scale_of(w));
}

Result<PhysicalPosition> GtkShell::outer_position(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkRectangle r = window_rect(w, true);
  return PhysicalPosition{r.x * scale_of(w), r.y * scale_of(w)};
}

Result<PhysicalSize> GtkShell::inner_size(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkRectangle r = window_rect(w, false);
  return physical_size(r, scale_of(w));
}

Result<PhysicalPosition> GtkShell::inner_position(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkRectangle r = window_rect(w, false);
  return PhysicalPosition{r.x * scale_of(w), r.y * scale_of(w)};
}

// Physical pixels are divided by the scale with truncation and kept at least 1, e.g. 641 wide at
// scale 2 becomes 320 logical, read back as 640.
Status GtkShell::set_size(const std::string& label, PhysicalSize size) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  int s = scale_of(w);
  int width = std::max(1, static_cast<int>(size.width) / s), height = std::max(1, static_cast<int>(size.height) / s);
  // A fixed window's hints are moved to the new size first, or the resize would be held at the old
  // one.
  if (!w->resizable) apply_size_hints(w, width, height);
  gtk_window_resize(w->window, width, height);
  return {};
}

// Truncating division, as in set_size; an odd coordinate at scale 2 reads back one pixel less.
Status GtkShell::set_position(const std::string& label, PhysicalPosition position) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  int s = scale_of(w);
  gtk_window_move(w->window, position.x / s, position.y / s);
  return {};
}

Result<std::optional<Monitor>> GtkShell::current_monitor(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
  GdkMonitor* monitor = nullptr;
  // A mapped window uses its real screen place. Otherwise the monitor under the centre of the
  // requested rectangle is used.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window)); gdk && mapped(w)) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(w->window, &x, &y);
    gtk_window_get_size(w->window, &width, &height);
    monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
  }
  if (monitor == nullptr) return std::optional<Monitor>();
  // The monitor's index is found by search; should it not appear, index 0 is reported.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return std::optional<Monitor>(monitor_info(monitor, i));
  }
  return std::optional<Monitor>(monitor_info(monitor, 0));
}

Result<double> GtkShell::scale_factor(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  return static_cast<double>(scale_of(w));
}

Result<uint64_t> GtkShell::native_handle(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  // Realizing creates the X window without showing it, so even a hidden window has a handle.
  gtk_widget_realize(GTK_WIDGET(w->window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
  if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk)) return make_error("the window has no X11 window");
  return static_cast<uint64_t>(GDK_WINDOW_XID(gdk));
}

Status GtkShell::close(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  // Runs the same CloseRequested event as a close from the window manager.
  WindowEvent event(WindowEventKind::CloseRequested, label);
  impl_->fire(w, event);
  // Destroys only when no listener prevented it and the label still names this same record, since
  // a listener may have destroyed or replaced the window.
  if (!event.close_prevented() && impl_->find(label) == w) gtk_widget_destroy(GTK_WIDGET(w->window));
  return {};
}

Status GtkShell::destroy(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  // No CloseRequested event; straight to GTK destruction and on_destroy.
  gtk_widget_destroy(GTK_WIDGET(w->window));
  return {};
}

void GtkShell::on_window_event(const std::string& label, WindowEventListener listener) {
  // Listeners for an unknown label are dropped silently.
  if (ShellWindow* w = impl_->find(label)) w->listeners.push_back(std::move(listener));
}

Result<bool> GtkShell::window_flag(const std::string& label, WindowFlag flag) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  // Maximized and fullscreen come from the cached window state, decorated from GTK, and the rest
  // from the values last set here.
  switch (flag) {
    case WindowFlag::Maximized: return (w->state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    case WindowFlag::Fullscreen: return (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Decorated: return gtk_window_get_decorated(w->window) != FALSE;
    case WindowFlag::Resizable: return w->resizable;
    case WindowFlag::Maximizable: return w->maximizable;
    case WindowFlag::Minimizable: return w->minimizable;
    case WindowFlag::Closable: return w->closable;
    case WindowFlag::AlwaysOnTop: return w->always_on_top;
    case WindowFlag::AlwaysOnBottom: return w->always_on_bottom;
    case WindowFlag::SkipTaskbar: return w->skip_taskbar;
    case WindowFlag::IgnoreCursorEvents: return w->ignore_cursor_events;
  }
  return make_error("not supported");
}

Status GtkShell::set_window_flag(const std::string& label, WindowFlag flag, bool on) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  switch (flag) {
    case WindowFlag::Maximized:
      on ? gtk_window_maximize(w->window) : gtk_window_unmaximize(w->window);
      return {};
    case WindowFlag::Fullscreen:
      on ? gtk_window_fullscreen(w->window) : gtk_window_unfullscreen(w->window);
      return {};
    case WindowFlag::Decorated:
      gtk_window_set_decorated(w->window, on);
      return {};
    case WindowFlag::Resizable: {
      w->resizable = on;
      int width = 0, height = 0;
      // The current size becomes the fixed size when resizing is turned off, or feeds the option
      // limits when it is turned on.
      gtk_window_get_size(w->window, &width, &height);
      apply_size_hints(w, width, height);
      return {};
    }
    case WindowFlag::Maximizable:
    case WindowFlag::Minimizable:
    case WindowFlag::Closable:
      (flag == WindowFlag::Maximizable ? w->maximizable : flag == WindowFlag::Minimizable ? w->minimizable : w->closable) = on;
      if (flag == WindowFlag::Closable) gtk_window_set_deletable(w->window, on);
      apply_functions(w);
      return {};
    case WindowFlag::AlwaysOnTop:
      // On-top and on-bottom exclude each other. The other flag is updated in GTK before this one
      // is set, so both are never asked at once.
      w->always_on_top = on;
      if (on) w->always_on_bottom = false;
      gtk_window_set_keep_below(w->window, w->always_on_bottom);
      gtk_window_set_keep_above(w->window, on);
      return {};
    case WindowFlag::AlwaysOnBottom:
      w->always_on_bottom = on;
      if (on) w->always_on_top = false;
      gtk_window_set_keep_above(w->window, w->always_on_top);
      gtk_window_set_keep_below(w->window, on);
      return {};
    case WindowFlag::SkipTaskbar:
      // Takes effect at once under a window manager; without one only before the first show.
      w->skip_taskbar = on;
      gtk_window_set_skip_taskbar_hint(w->window, on);
      gtk_window_set_skip_pager_hint(w->window, on);
      return {};
    case WindowFlag::IgnoreCursorEvents:
      w->ignore_cursor_events = on;
      apply_ignore_cursor_events(w);
      return {};
  }
  return make_error("not supported");
}

Result<std::string> GtkShell::title(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  const char* text = gtk_window_get_title(w->window);
  return std::string(text ? text : "");
}

Status GtkShell::start_dragging(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->window));
  // The drag starts at the default seat pointer's root position, as if button 1 were pressed
  // there.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(w->window, 1, x, y, GDK_CURRENT_TIME);
  return {};
}

Status GtkShell::toggle_devtools(const std::string& label) {
  ShellWindow* w = impl_->find(label);
  if (!w) return no_window(label);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  // The inspector only exists for a view whose settings allow it.
  if (!webkit_settings_get_enable_developer_extras(settings)) webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  // The inspector's own web view exists only while it is open, so its presence decides between
  // close and show.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return {};
}

void GtkShell::eval_script(const std::string& label, const std::string& script) {
  ShellWindow* w = impl_->find(label);
  // Runs only while the view shows one of our pages; otherwise, or for an unknown label, the
  // script is dropped silently and no result is awaited.
  if (!w || !w->shows_own_page) return;
  webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace pell

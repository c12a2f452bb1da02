/*
 * Finds the X11 window whose _NET_WM_WINDOW_TYPE includes the desktop type and makes a given
 * window transient for it. find_desktop_window looks at each child of the root and at each of that
 * child's children. It does this under a ScopedErrorTrap, so an error from a window that vanishes
 * is counted and does not end the process. attach_to_desktop uses the display's default root when
 * none is given, and it fails when no desktop window turns up. The plugin acts only on windows
 * labelled "overview" or "mini". It opens one display connection on first need and closes it in
 * its destructor.
 */
#include "desktop_attach.h"

#include <cstdio>

#include "host/core/console.h"
#include "host/core/app.h"

// Xlib after our headers: it defines Status as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace pell {

namespace {

constexpr const char* kNoHandlePrefix = "Failed to get hwnd: ";
constexpr const char* kEnumeratePrefix = "EnumWindows failed: ";

// Xlib's error handler is process-wide; while we look at windows of other
// clients, one that vanishes must not end the process, so errors are counted
// instead and the previous handler comes back afterwards.
int g_x_errors = 0;
// Only counts the error; returning 0 lets the process carry on.
int count_x_error(Display*, XErrorEvent*) {
  ++g_x_errors;
  return 0;
}

class ScopedErrorTrap {
 public:
  explicit ScopedErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(count_x_error)) {}
  ~ScopedErrorTrap() {
    // Flushes the requests made under the trap first, so any errors they raise reach the counting
    // handler rather than the one restored next.
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

bool is_desktop_window(Display* display, Window window, Atom type_atom, Atom desktop_atom) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // Reads up to 32 atoms of the property and leaves it in place. A failed read, or a property of
  // another type or format, means the window is not a desktop window.
  if (XGetWindowProperty(display, window, type_atom, 0, 32, False, XA_ATOM, &actual_type, &actual_format, &count,
                         &remaining, &data) != Success) {
    return false;
  }
  bool found = false;
  if (data != nullptr && actual_type == XA_ATOM && actual_format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    // A window may carry several types; it matches if any one of them is the desktop atom.
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == desktop_atom;
  }
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

Result<std::optional<uint64_t>> find_desktop_window(void* x_display, uint64_t root) {
  auto* display = static_cast<Display*>(x_display);
  ScopedErrorTrap trap(display);
  Atom type_atom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Atom desktop_atom = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root_return, &parent_return, &children, &count) == 0) {
    return make_error(std::string(kEnumeratePrefix) + "cannot list the windows of the screen");
  }
  std::optional<uint64_t> found;
  // Each new match replaces the last, so the final desktop window in listing order wins, and a
  // frame's inner window is checked after the frame itself.
  for (unsigned int i = 0; i < count; ++i) {
    if (is_desktop_window(display, children[i], type_atom, desktop_atom)) found = children[i];
    // Under a reparenting window manager the top-level window is a frame's child.
    Window* inner = nullptr;
    unsigned int inner_count = 0;
    // A child whose children cannot be listed, for example because it has just vanished, is
    // skipped.
    if (XQueryTree(display, children[i], &root_return, &parent_return, &inner, &inner_count) != 0) {
      for (unsigned int j = 0; j < inner_count; ++j) {
        if (is_desktop_window(display, inner[j], type_atom, desktop_atom)) found = inner[j];
      }
      if (inner != nullptr) XFree(inner);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

Status attach_to_desktop(void* x_display, uint64_t window, std::optional<uint64_t> root) {
  auto* display = static_cast<Display*>(x_display);
  auto desktop = find_desktop_window(display, root.value_or(DefaultRootWindow(display)));
  if (!desktop) return make_error(desktop.error());
  if (!desktop->has_value()) return make_error("no desktop window found to attach to");
  // The hint ties the window to the desktop window; XSync sends the request to the server before
  // this returns.
  XSetTransientForHint(display, static_cast<Window>(window), static_cast<Window>(**desktop));
  XSync(display, False);
  return {};
}

namespace {

class AttachToDesktopPlugin : public Plugin {
 public:
  AttachToDesktopPlugin() : Plugin("attach-to-desktop") {}
  ~AttachToDesktopPlugin() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void window_created(App& app, const std::string& label) override {
    // A failure is only printed on standard error and is not passed back, so creating the window
    // goes on either way.
    if (label != "overview" && label != "mini") return;
    Status status = attach(app, label);
    if (!status.ok()) {
      stderr_line(status.error());
    }
  }

 private:
  Status attach(App& app, const std::string& label) {
    auto handle = app.shell().native_handle(label);
    if (!handle) return make_error(kNoHandlePrefix + handle.error());
    // A server under load may turn a new connection away now and then.
    for (int attempt = 0; display_ == nullptr && attempt < 3; ++attempt) display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return make_error(std::string(kEnumeratePrefix) + "cannot open the X display");
    return attach_to_desktop(display_, *handle);
  }

  Display* display_ = nullptr;  // main thread only
};

}  // namespace

std::unique_ptr<Plugin> make_attach_to_desktop_plugin() { return std::make_unique<AttachToDesktopPlugin>(); }

}  // namespace pell

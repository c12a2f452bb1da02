#include "x11_focus.h"

#include <gdk/gdkx.h>

namespace pell {

namespace {

constexpr int kMaxDepth = 64;  // window trees are shallow; a bound keeps a broken one from looping

// Whether `window` is `ancestor` or lies inside it.
bool is_inside(Display* display, Window window, Window ancestor) {
  for (int depth = 0; depth < kMaxDepth && window != None; ++depth) {
    if (window == ancestor) return true;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (window == root) return false;
    window = parent;
  }
  return false;
}

// Whether the pointer is over `window` or one of its children (the window
// that would receive the keyboard when the focus is the root).
bool pointer_inside(Display* display, Window window) {
  Window current = DefaultRootWindow(display);
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    Window root = None, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, current, &root, &child, &root_x, &root_y, &x, &y, &mask)) return false;
    if (child == None) return false;
    if (child == window) return true;
    current = child;
  }
  return false;
}

}  // namespace

bool x11_has_keyboard_focus(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window) || !gdk_window_is_viewable(window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  Window xid = GDK_WINDOW_XID(window);
  // The window may go away on the server meanwhile: its errors only mean "no".
  gdk_x11_display_error_trap_push(gdk_display);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  bool focused = false;
  if (focus == PointerRoot) {
    focused = pointer_inside(display, xid);
  } else if (focus != None) {
    // The focus on the window or inside it; or on the root (or a frame around
    // the window), which hands the keyboard to the window under the pointer.
    focused = is_inside(display, focus, xid) || (is_inside(display, xid, focus) && pointer_inside(display, xid));
  }
  if (gdk_x11_display_error_trap_pop(gdk_display) != 0) return false;
  return focused;
}

}  // namespace pell

// Whether the X server sends the keyboard to a toplevel window now.
//
// GTK's own focus state follows keyboard grabs: while another client, or our
// own global shortcut, holds the keyboard, GTK reports the window unfocused,
// although the focus has not moved and comes back when the key is let go. A
// shortcut's handler that asks "is the window focused?" must see the focus
// the window had when the key went down, so this asks the server instead.
#pragma once

#include <gdk/gdk.h>

namespace pell {

// True when the input focus is the window or inside it, or when the focus is
// the root (or follows the pointer) and the pointer is inside the window.
// False for a window that is not mapped or has no X11 window.
bool x11_has_keyboard_focus(GdkWindow* window);

}  // namespace pell

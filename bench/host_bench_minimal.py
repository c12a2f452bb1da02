#!/usr/bin/python3
# The yardstick for host_bench: the least a WebKitGTK window can be, one web
# view in one window loading a static page. Argument: the page's file URL.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

window = Gtk.Window(title="bench-minimal")
window.set_default_size(448, 600)
view = WebKit2.WebView()
window.add(view)
window.connect("destroy", Gtk.main_quit)
view.load_uri(sys.argv[1])
window.show_all()
Gtk.main()

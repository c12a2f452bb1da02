#!/usr/bin/python3
"""A notification service for tests: records each Notify call as one JSON line.
With --hang it never answers, like a hung daemon."""
import json
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method></interface></node>"""

record_path, hang = sys.argv[1], "--hang" in sys.argv
counter = [0]


def on_call(conn, sender, path, iface, method, params, invocation):
    app, _, icon, summary, body, actions, hints, timeout = params.unpack()
    with open(record_path, "a") as out:
        out.write(json.dumps({"app": app, "summary": summary, "body": body, "hints": hints}) + "\n")
    if hang:
        return
    counter[0] += 1
    invocation.return_value(GLib.Variant("(u)", (counter[0],)))


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", 0, on_bus, on_name, None)
GLib.MainLoop().run()

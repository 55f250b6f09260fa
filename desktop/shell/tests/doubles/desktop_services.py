#!/usr/bin/python3
"""Test doubles of the desktop's session services, on the session bus of $DBUS_SESSION_BUS_ADDRESS.

One process owns the names of the services asked for and writes every call it gets, one JSON object a line, to
the log file; the test steers it through com.lumra.test.Doubles:

  --notifications  org.freedesktop.Notifications: records Notify / CloseNotification; InvokeAction(id, label or
                   action key, "default" for the body) emits ActionInvoked as a notification server does on a click
  --session        org.gnome.SessionManager: records Inhibit / Uninhibit, answers cookies
  --portal         org.freedesktop.portal.Desktop's Settings: org.freedesktop.appearance color-scheme, which
                   SetColorScheme(u) changes (with SettingChanged)
  --watcher        org.kde.StatusNotifierWatcher with a host registered: records the items that register

Prints "ready" once every name is owned. Stops on SIGTERM.

  desktop_services.py LOG [--notifications] [--session] [--portal] [--watcher] [--color-scheme N]
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
    <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
  </method>
  <method name="CloseNotification"><arg direction="in" type="u"/></method>
  <method name="GetCapabilities"><arg direction="out" type="as"/></method>
  <method name="GetServerInformation">
    <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
    <arg direction="out" type="s"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

SESSION_XML = """
<node><interface name="org.gnome.SessionManager">
  <method name="Inhibit">
    <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
    <arg direction="in" type="u"/><arg direction="out" type="u"/>
  </method>
  <method name="Uninhibit"><arg direction="in" type="u"/></method>
  <method name="IsInhibited"><arg direction="in" type="u"/><arg direction="out" type="b"/></method>
  <method name="RegisterClient">
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="o"/>
  </method>
</interface></node>"""

PORTAL_XML = """
<node><interface name="org.freedesktop.portal.Settings">
  <method name="Read">
    <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="v"/>
  </method>
  <method name="ReadAll"><arg direction="in" type="as"/><arg direction="out" type="a{sa{sv}}"/></method>
  <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  <property name="version" type="u" access="read"/>
</interface></node>"""

WATCHER_XML = """
<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
  <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

CONTROL_XML = """
<node><interface name="com.lumra.test.Doubles">
  <method name="InvokeAction"><arg direction="in" type="u"/><arg direction="in" type="s"/></method>
  <method name="SetColorScheme"><arg direction="in" type="u"/></method>
</interface></node>"""


class Doubles:
    def __init__(self, log_path, color_scheme):
        self.log = open(log_path, "a", buffering=1)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.next_id = 1
        self.next_cookie = 1
        self.notifications = {}  # id -> [(key, label)]
        self.color_scheme = color_scheme
        self.items = []
        self.pending_names = 0

    def record(self, **entry):
        self.log.write(json.dumps(entry) + "\n")

    def export(self, xml, path, handler, properties=None):
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        self.bus.register_object(path, info, handler, properties, None)

    def own(self, name):
        self.pending_names += 1
        Gio.bus_own_name_on_connection(self.bus, name, Gio.BusNameOwnerFlags.NONE, self.on_acquired, self.on_lost)

    def on_acquired(self, _bus, _name):
        self.pending_names -= 1
        if self.pending_names == 0:
            print("ready", flush=True)

    def on_lost(self, _bus, name):
        print(f"lost the name {name}", file=sys.stderr, flush=True)
        sys.exit(1)

    # --- org.freedesktop.Notifications
    def notifications_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            nid = replaces if replaces in self.notifications else self.next_id
            if nid == self.next_id:
                self.next_id += 1
            pairs = [[actions[i], actions[i + 1]] for i in range(0, len(actions) - 1, 2)]
            self.notifications[nid] = pairs
            hint_values = {k: v for k, v in hints.items() if isinstance(v, (int, str, bool, float))}
            self.record(service="notifications", method="Notify", id=nid, replaces=replaces, app=app, icon=icon,
                        summary=summary, body=body, actions=pairs, hints=hint_values, timeout=timeout)
            invocation.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            (nid,) = params.unpack()
            self.record(service="notifications", method="CloseNotification", id=nid)
            if self.notifications.pop(nid, None) is not None:
                self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                     "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "persistence"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("lumra-test-notifications", "lumra", "1", "1.2")))

    def invoke_action(self, nid, wanted):
        pairs = self.notifications.get(nid)
        if pairs is None:
            raise ValueError(f"no notification {nid} is shown")
        key = next((k for k, label in pairs if label == wanted), wanted)
        if key != "default" and key not in [k for k, _ in pairs]:
            raise ValueError(f"notification {nid} has no action {wanted!r}: {pairs}")
        self.record(service="notifications", method="ActionInvoked", id=nid, action=key)
        self.bus.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                             "ActionInvoked", GLib.Variant("(us)", (nid, key)))

    # --- org.gnome.SessionManager
    def session_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        if method == "Inhibit":
            app, xid, reason, flags = params.unpack()
            cookie = self.next_cookie
            self.next_cookie += 1
            self.record(service="session", method="Inhibit", cookie=cookie, app=app, xid=xid, reason=reason,
                        flags=flags)
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        elif method == "Uninhibit":
            (cookie,) = params.unpack()
            self.record(service="session", method="Uninhibit", cookie=cookie)
            invocation.return_value(None)
        elif method == "IsInhibited":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        else:
            invocation.return_value(GLib.Variant("(o)", ("/org/gnome/SessionManager/Client1",)))

    # --- org.freedesktop.portal.Settings
    def portal_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        if method == "Read":
            namespace, key = params.unpack()
            self.record(service="portal", method="Read", namespace=namespace, key=key)
            if (namespace, key) != ("org.freedesktop.appearance", "color-scheme"):
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
                return
            # Read wraps the value twice, as the portal's first version does.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", self.color_scheme)),)))
        else:
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({"org.freedesktop.appearance": {
                "color-scheme": GLib.Variant("u", self.color_scheme)}},)))

    def portal_property(self, _bus, _sender, _path, _iface, name):
        return GLib.Variant("u", 1)

    def set_color_scheme(self, value):
        self.color_scheme = value
        self.record(service="portal", method="SettingChanged", value=value)
        self.bus.emit_signal(None, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                             "SettingChanged", GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                                      GLib.Variant("u", value))))

    # --- org.kde.StatusNotifierWatcher
    def watcher_call(self, _bus, sender, _path, _iface, method, params, invocation):
        (name,) = params.unpack()
        if method == "RegisterStatusNotifierItem":
            # An item names its object path only; the bus name is its sender's.
            item = (sender + name) if name.startswith("/") else name
            self.items.append(item)
            self.record(service="watcher", method="RegisterStatusNotifierItem", item=item, sender=sender)
            self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        invocation.return_value(None)

    def watcher_property(self, _bus, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    # --- control
    def control_call(self, _bus, _sender, _path, _iface, method, params, invocation):
        try:
            if method == "InvokeAction":
                self.invoke_action(*params.unpack())
            else:
                self.set_color_scheme(*params.unpack())
            invocation.return_value(None)
        except ValueError as error:
            invocation.return_dbus_error("com.lumra.test.Doubles.Error", str(error))


def main():
    args = sys.argv[1:]
    if not args or args[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    color_scheme = 0
    if "--color-scheme" in args:
        color_scheme = int(args[args.index("--color-scheme") + 1])
    doubles = Doubles(args[0], color_scheme)
    doubles.export(CONTROL_XML, "/com/lumra/test/Doubles", doubles.control_call)
    if "--notifications" in args:
        doubles.export(NOTIFICATIONS_XML, "/org/freedesktop/Notifications", doubles.notifications_call)
        doubles.own("org.freedesktop.Notifications")
    if "--session" in args:
        doubles.export(SESSION_XML, "/org/gnome/SessionManager", doubles.session_call)
        doubles.own("org.gnome.SessionManager")
    if "--portal" in args:
        doubles.export(PORTAL_XML, "/org/freedesktop/portal/desktop", doubles.portal_call, doubles.portal_property)
        doubles.own("org.freedesktop.portal.Desktop")
    if "--watcher" in args:
        doubles.export(WATCHER_XML, "/StatusNotifierWatcher", doubles.watcher_call, doubles.watcher_property)
        doubles.own("org.kde.StatusNotifierWatcher")
    doubles.own("com.lumra.test.Doubles")
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()

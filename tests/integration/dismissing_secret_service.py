"""A Secret Service on the session bus whose user dismisses every prompt, as on a desktop without a
keyring yet where the user answers "Choose password for new keyring" with Cancel: it holds no
collection, so storing an item asks to create the default one, and that prompt completes dismissed.
It appends one line to the file named by its first argument for each prompt it shows.

Runs under the system's Python, which has the D-Bus and GLib bindings (packages python3-dbus,
python3-gi)."""

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.Secret.Service"
PROMPT = "org.freedesktop.Secret.Prompt"
NO_SUCH_OBJECT = "org.freedesktop.Secret.Error.NoSuchObject"


class NoSuchObject(dbus.DBusException):
    _dbus_error_name = NO_SUCH_OBJECT


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Prompt(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.log = log

    @dbus.service.method(PROMPT, in_signature="s")
    def Prompt(self, window_id):
        with open(self.log, "a", encoding="utf-8") as out:
            out.write("prompt\n")
        GLib.idle_add(self.dismiss)

    @dbus.service.method(PROMPT)
    def Dismiss(self):
        self.dismiss()

    def dismiss(self):
        # As the desktop's keyring daemon completes a dismissed creation: no collection, path "/".
        self.Completed(True, dbus.ObjectPath("/", variant_level=1))
        return False

    @dbus.service.signal(PROMPT, signature="bv")
    def Completed(self, dismissed, result):
        pass


class Service(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/secrets")
        self.bus, self.log, self.prompts = bus, log, 0

    @dbus.service.method(SERVICE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, value):
        # Only the plain transfer; a client asking for encryption falls back to it.
        if algorithm != "plain":
            raise NotSupported("Only the plain algorithm is offered")
        return dbus.String("", variant_level=1), dbus.ObjectPath("/org/freedesktop/secrets/session/1")

    @dbus.service.method(SERVICE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        return dbus.Array([], signature="o"), dbus.Array([], signature="o")

    @dbus.service.method(SERVICE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath("/")

    @dbus.service.method(SERVICE, in_signature="a{sv}s", out_signature="oo")
    def CreateCollection(self, properties, alias):
        self.prompts += 1
        path = f"/org/freedesktop/secrets/prompt/p{self.prompts}"
        Prompt(self.bus, path, self.log)
        return dbus.ObjectPath("/"), dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary({"Collections": dbus.Array([], signature="o")}, signature="sv")


class DefaultAlias(dbus.service.Object):
    """The default collection's alias, which does not exist yet."""

    @dbus.service.method("org.freedesktop.Secret.Collection", in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        raise NoSuchObject("No such collection")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.secrets", bus)
    service = Service(bus, sys.argv[1])
    alias = DefaultAlias(bus, "/org/freedesktop/secrets/aliases/default")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, service, alias


if __name__ == "__main__":
    main()

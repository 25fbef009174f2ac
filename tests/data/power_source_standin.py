#!/usr/bin/python3
"""Stands in for UPower and NetworkManager on a private session bus: their OnBattery and Metered
properties, which org.hoardkeep.Test.SetPower(ON_BATTERY, METERED) changes.

Usage: power_source_standin.py ON_BATTERY(0|1) METERED(NMMetered number)

Prints "ready" once both names are owned.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

state = {"battery": sys.argv[1] == "1", "metered": int(sys.argv[2])}
PROPERTIES = "org.freedesktop.DBus.Properties"


class UPower(dbus.service.Object):
    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.UPower" and name == "OnBattery":
            return dbus.Boolean(state["battery"])
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method("org.hoardkeep.Test", in_signature="bu")
    def SetPower(self, battery, metered):
        state["battery"] = bool(battery)
        state["metered"] = int(metered)


class NetworkManager(dbus.service.Object):
    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == "org.freedesktop.NetworkManager" and name == "Metered":
            return dbus.UInt32(state["metered"])
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName("org.freedesktop.UPower", bus),
         dbus.service.BusName("org.freedesktop.NetworkManager", bus)]
UPower(bus, "/org/freedesktop/UPower")
NetworkManager(bus, "/org/freedesktop/NetworkManager")
print("ready", flush=True)
GLib.MainLoop().run()

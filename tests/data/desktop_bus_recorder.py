#!/usr/bin/python3
"""Stands in for logind and the notification service on a private session bus.

Usage: desktop_bus_recorder.py RECORD_FILE

Writes one line per event to RECORD_FILE: "inhibit WHAT|WHO|WHY|MODE", "released WHY" when the
last copy of an inhibitor descriptor is closed, "notify SUMMARY|BODY", and "actions ID KEY|LABEL..."
for a notification that offers actions. Its method org.hoardkeep.Test.Click(ID, KEY) sends
ActionInvoked as a click would, and org.hoardkeep.Test.Sleep(SLEEPING) sends logind's
PrepareForSleep as going to sleep and waking up do. Prints "ready" once both names are owned.
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

RECORD = sys.argv[1]


def record(line):
    with open(RECORD, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Logind(dbus.service.Object):
    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        record("inhibit %s|%s|%s|%s" % (what, who, why, mode))
        read_end, write_end = os.pipe()

        def closed(fd, condition, why=why):
            record("released %s" % why)
            os.close(fd)
            return False

        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR, closed)
        fd = dbus.types.UnixFd(write_end)  # a copy travels to the caller
        os.close(write_end)
        return fd

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, sleeping):
        pass

    @dbus.service.method("org.hoardkeep.Test", in_signature="b")
    def Sleep(self, sleeping):
        self.PrepareForSleep(sleeping)


class Notifications(dbus.service.Object):
    last_id = 0

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        record("notify %s|%s" % (summary, body.replace("\n", "\\n")))
        Notifications.last_id += 1
        if actions:
            record("actions %d %s" % (Notifications.last_id, "|".join(actions)))
        return Notifications.last_id

    @dbus.service.signal("org.freedesktop.Notifications", signature="us")
    def ActionInvoked(self, id, action):
        pass

    # The user's click, as a notification server reports it.
    @dbus.service.method("org.hoardkeep.Test", in_signature="us")
    def Click(self, id, action):
        self.ActionInvoked(id, action)


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName("org.freedesktop.login1", bus), dbus.service.BusName("org.freedesktop.Notifications", bus)]
Logind(bus, "/org/freedesktop/login1")
Notifications(bus, "/org/freedesktop/Notifications")
print("ready", flush=True)
GLib.MainLoop().run()

#!/usr/bin/python3
# A minimal StatusNotifierWatcher for the tray test: on each registration it reads the
# item's properties and menu layout, prints them, then clicks the first menu entry.
import sys
import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
WATCHER = 'org.kde.StatusNotifierWatcher'


def say(line):
    print(line, flush=True)


class Watcher(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, '/StatusNotifierWatcher')
        self.items = []

    @dbus.service.method(WATCHER, in_signature='s', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # The item names its object path; its bus name is the sender.
        path = service if service.startswith('/') else '/StatusNotifierItem'
        name = sender if service.startswith('/') else service
        self.items.append(name + path)
        GLib.timeout_add(300, self.inspect, name, path)

    @dbus.service.method(WATCHER, in_signature='s')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return {'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
                'IsStatusNotifierHostRegistered': True, 'ProtocolVersion': dbus.Int32(0)}

    def inspect(self, name, path):
        item = bus.get_object(name, path)
        props = dbus.Interface(item, dbus.PROPERTIES_IFACE).GetAll('org.kde.StatusNotifierItem')
        say('ITEM status=%s title=%s icon=%s id=%s' % (props.get('Status'), props.get('Title'), props.get('IconName'), props.get('Id')))
        menu = bus.get_object(name, props['Menu'])
        _, layout = dbus.Interface(menu, 'com.canonical.dbusmenu').GetLayout(0, -1, ['label'])
        entries = [(int(c[0]), str(c[1].get('label', ''))) for c in layout[2]]
        say('MENU ' + '|'.join(label for _, label in entries))
        if entries:
            dbus.Interface(menu, 'com.canonical.dbusmenu').Event(entries[0][0], 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0))
            say('CLICKED')
        return False


bus.request_name(WATCHER)
Watcher()
say('READY')
GLib.MainLoop().run()

# The other application of the scenario: a GTK 3 window with two entries and a plain
# area below them. It prints "window <xid>" once mapped, "focus <entry>" when an entry
# takes the keyboard focus and "<entry>:<text>" at every change of an entry's text.
# Commands on standard input, one a line: "move X Y", "resize W H",
# "focus first|second", "clear".
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="Scenario witness")
window.set_default_size(640, 360)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
box.set_border_width(12)
entries = {}
for name in ("first", "second"):
    entry = Gtk.Entry()
    entry.connect("changed", lambda e, n=name: say(n + ":" + e.get_text()))
    entry.connect("focus-in-event", lambda e, ev, n=name: say("focus " + n) or False)
    entries[name] = entry
    box.pack_start(entry, False, False, 0)
area = Gtk.Label(label="Scenario witness: drag here")
box.pack_start(area, True, True, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda w, ev: say("window %d" % w.get_window().get_xid()) or False)


pending = b""


def command(source, condition):
    # Whole lines from the raw descriptor: a buffered readline would keep a second
    # line where the watch no longer sees it.
    global pending
    data = os.read(sys.stdin.fileno(), 4096)
    if not data:
        Gtk.main_quit()
        return False
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        run(line.decode().split())
    return True


def run(words):
    if words[:1] == ["move"] and len(words) == 3:
        window.move(int(words[1]), int(words[2]))
    elif words[:1] == ["resize"] and len(words) == 3:
        window.resize(int(words[1]), int(words[2]))
    elif words[:1] == ["focus"] and len(words) == 2 and words[1] in entries:
        window.present()
        entries[words[1]].grab_focus()
    elif words == ["clear"]:
        for entry in entries.values():
            entry.set_text("")


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
window.show_all()
Gtk.main()

#!/usr/bin/env python3
# A GTK 3 entry on its own Wayland toplevel, to paste into: `gtk_entry.py APP_ID [--password]`,
# started with GDK_BACKEND=wayland; with --password it is a password entry. It prints "text: ..." with the whole entry after every change and once
# more when it closes, and it closes when its standard input does, so it never outlives the
# test that started it.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

# GTK names a plain window's toplevel after the program.
GLib.set_prgname(sys.argv[1] if len(sys.argv) > 1 else "nupo-gtk-entry")


def report(text):
    sys.stdout.write("text: " + text + "\n")
    sys.stdout.flush()


window = Gtk.Window(title="GTK entry")
window.set_default_size(400, 40)
entry = Gtk.Entry()
if "--password" in sys.argv[2:]:
    entry.set_visibility(False)
    entry.set_input_purpose(Gtk.InputPurpose.PASSWORD)
entry.connect("changed", lambda widget: report(widget.get_text()))
window.add(entry)
window.connect("destroy", lambda _: Gtk.main_quit())


def input_closed(source, condition):
    if not os.read(sys.stdin.fileno(), 256):
        Gtk.main_quit()
        return False
    return True


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, input_closed)
window.show_all()
Gtk.main()
report(entry.get_text())

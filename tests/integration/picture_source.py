#!/usr/bin/env python3
"""A stand-in for another application that hands over a picture, on GTK 4:

    picture_source.py clipboard MIME FILE   puts FILE's bytes on the clipboard as MIME
    picture_source.py drag MIME FILE        shows a 200 x 200 window at the screen's top left
                                            that drags FILE's bytes as MIME (text/uri-list:
                                            FILE's URI), as a web browser drags an image

Prints "ready" once it offers the picture, then runs until it is ended."""

import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def provider(mime, path):
    if mime == "text/uri-list":
        data = (Path(path).resolve().as_uri() + "\r\n").encode()
    else:
        data = Path(path).read_bytes()
    return Gdk.ContentProvider.new_for_bytes(mime, GLib.Bytes.new(data))


def main():
    mode, mime, path = sys.argv[1:4]
    app = Gtk.Application(application_id=None)

    def activate(app):
        window = Gtk.ApplicationWindow(application=app, title="picture source")
        window.set_default_size(200, 200)
        area = Gtk.Label(label="drag me")
        window.set_child(area)
        if mode == "drag":
            source = Gtk.DragSource(actions=Gdk.DragAction.COPY)
            source.connect("prepare", lambda *_: provider(mime, path))
            area.add_controller(source)
        window.present()
        if mode == "clipboard":
            window.get_clipboard().set_content(provider(mime, path))

        def ready():
            print("ready", flush=True)
            return False
        GLib.timeout_add(500, ready)

    app.connect("activate", activate)
    app.run([])


if __name__ == "__main__":
    main()

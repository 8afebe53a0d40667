#!/usr/bin/python3
"""Asks the desktop's real thumbnail consumers for a clip's thumbnail and
checks the one they store:

  thumbnail-consumers.py tumbler|gnome|gdk-pixbuf-thumbnailer FOLDER first|sheet

tumbler: XFCE's thumbnail service, over D-Bus with Queue as Thunar does
(both flavours, normal and large), on the session bus this runs in.
gnome: GNOME's thumbnail factory through python3-gi, as Nautilus calls it
(thumbnailers run in its bubblewrap sandbox). gdk-pixbuf-thumbnailer:
gdk-pixbuf's own thumbnailer, through the loader, at size 128. The clip is written here from
the file layout: four frames of one colour each (alpha too), the separator
rows of yet another. "sheet": the picture is the first four frames, two
to a row, at their own size; "first": the first frame alone, at its size or,
from gdk-pixbuf-thumbnailer, scaled to 128 pixels wide."""

import hashlib
import os
import subprocess
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

from clip_layout import solid_clip  # noqa: E402

WIDTH, HEIGHT, SEPARATOR = 20, 10, 2
COLOURS = [(200, 30, 30, 255), (30, 200, 30, 128), (30, 30, 200, 64), (250, 250, 20, 200), (9, 9, 9, 9)]


def write_clip(path):
    with open(path, "wb") as f:
        f.write(solid_clip(COLOURS, WIDTH, HEIGHT, SEPARATOR))


def fail(text):
    sys.exit(f"thumbnail-consumers: {text}")


def check_thumbnail(path, rule, scale=1):
    """The stored thumbnail: its size, and the colour in the middle of each frame's place."""
    if not os.path.exists(path):
        fail(f"no thumbnail was stored at {path}")
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    size = (pixbuf.get_width(), pixbuf.get_height())
    width, height = round(WIDTH * scale), round(HEIGHT * scale)
    places = [(width // 2, height // 2)]
    expected = (width, height)
    if rule == "sheet":
        expected = (2 * width, 2 * height)
        places = [(x * width + width // 2, y * height + height // 2) for y in (0, 1) for x in (0, 1)]
    if size != expected:
        fail(f"{path} is {size[0]} x {size[1]}, not {expected[0]} x {expected[1]}")
    if not pixbuf.get_has_alpha():
        fail(f"{path} has no alpha channel")
    pixels = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    for k, (x, y) in enumerate(places):
        at = y * stride + x * 4
        found = tuple(pixels[at : at + 4])
        if found != COLOURS[k]:
            fail(f"{path}: frame {k}'s place holds {found}, not {COLOURS[k]}")
    print(f"thumbnail-consumers: {path}: {size[0]} x {size[1]}, the frames in place")


def stored(uri, flavour):
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    return os.path.join(GLib.get_user_cache_dir(), "thumbnails", flavour, name)


def tumbler(uri, rule):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    loop = GLib.MainLoop()
    events = []

    def on_signal(connection, sender, path, interface, name, parameters):
        events.append((name, parameters.unpack()))
        if name == "Finished":
            loop.quit()

    bus.signal_subscribe(None, "org.freedesktop.thumbnails.Thumbnailer1", None,
                         "/org/freedesktop/thumbnails/Thumbnailer1", None, Gio.DBusSignalFlags.NONE, on_signal)
    for flavour in ("normal", "large"):
        events.clear()
        bus.call_sync("org.freedesktop.thumbnails.Thumbnailer1", "/org/freedesktop/thumbnails/Thumbnailer1",
                      "org.freedesktop.thumbnails.Thumbnailer1", "Queue",
                      GLib.Variant("(asasssu)", ([uri], ["image/x-cadrelune"], flavour, "foreground", 0)),
                      None, Gio.DBusCallFlags.NONE, 60000, None)
        GLib.timeout_add_seconds(60, loop.quit)
        loop.run()
        errors = [parameters for name, parameters in events if name == "Error"]
        if errors or not any(name == "Ready" for name, _ in events):
            fail(f"tumbler ({flavour}): {events}")
        check_thumbnail(stored(uri, flavour), rule)


def gnome(uri, rule):
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop

    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    mtime = int(os.stat(GLib.filename_from_uri(uri)[0]).st_mtime)
    if not factory.can_thumbnail(uri, "image/x-cadrelune", mtime):
        fail("GNOME's factory finds no thumbnailer for image/x-cadrelune")
    pixbuf = factory.generate_thumbnail(uri, "image/x-cadrelune")
    factory.save_thumbnail(pixbuf, uri, mtime)
    check_thumbnail(stored(uri, "normal"), rule)


def gdk_pixbuf_thumbnailer(uri, rule):
    path = GLib.filename_from_uri(uri)[0] + ".png"
    subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", uri, path], check=True)
    check_thumbnail(path, rule, scale=128 / WIDTH if rule == "first" else 1)


def main():
    consumer, folder, rule = sys.argv[1:4]
    clip = os.path.join(os.path.abspath(folder), "clip.cdl")
    write_clip(clip)
    {"tumbler": tumbler, "gnome": gnome, "gdk-pixbuf-thumbnailer": gdk_pixbuf_thumbnailer}[consumer](GLib.filename_to_uri(clip), rule)


main()

"""Photos of every format the app offers, opened in the real app with the real game: each is
found in the store upright, in sRGB, at the game's size; files that are no photos or claim too
many pixels are refused within bounds (a truncated one without the decoder's warnings on
standard error), and the photos behind them still arrive; the same file twice is kept once. The
photos are made here with ImageMagick, heif-enc and cjxl."""

import base64
import json
import re
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

from harness import AppTestCase, wait_for

# The system's Python, which has GTK's bindings (python3-gi), whichever runs the tests.
PYTHON_GI = "/usr/bin/python3"
RED = (200, 40, 40)
BLUE = (40, 40, 200)
TABLE = (0x2A, 0x18, 0x0D)  # the default table colour, behind transparent parts
# In Display P3, the colour that is RED in sRGB.
P3_RED = (184, 56, 49)


def run(*command, **kwargs):
    subprocess.run([str(c) for c in command], check=True, capture_output=True, timeout=120,
                   **kwargs)


def with_orientation(jpeg, orientation):
    """`jpeg` with an Exif segment that holds only the orientation tag."""
    tiff = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 1)
    tiff += struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0)
    segment = b"Exif\0\0" + tiff
    return jpeg[:2] + b"\xFF\xE1" + struct.pack(">H", len(segment) + 2) + segment + jpeg[2:]


def png(width, height):
    """A black 8-bit grey PNG of `width` x `height`: a few hundred kilobytes for 144 MP."""
    row = b"\0" * (width + 1)
    data = zlib.compress(row * height, 9)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def claiming(jpeg, width, height):
    """`jpeg` with a frame header that claims `width` x `height`."""
    at = jpeg.index(b"\xFF\xC0")
    return jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]


USE_BOMB = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">'
            '<rect id="a0" width="1" height="1"/>'
            + "".join(f'<g id="a{i}"><use xlink:href="#a{i - 1}"/><use xlink:href="#a{i - 1}"/>'
                      f'<use xlink:href="#a{i - 1}"/><use xlink:href="#a{i - 1}"/></g>'
                      for i in range(1, 30))
            + '<use xlink:href="#a29"/></svg>')
ENTITY_BOMB = ('<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">'
               + "".join(f'<!ENTITY {chr(98 + i)} "' + f"&{chr(97 + i)};" * 10 + '">'
                         for i in range(8))
               + ']><svg xmlns="http://www.w3.org/2000/svg"><text>&i;</text></svg>')


class PhotoFormatsTest(AppTestCase):
    def setUp(self):
        super().setUp()
        for tool in ("convert", "heif-enc", "cjxl", "vips"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is missing: scripts/deps.sh installs it")

    def game(self):
        return self.game_bundle(name="game")

    def make_photos(self, folder):
        """{file name: (expected left colour, expected right colour, tolerance)} for the photos
        made in `folder`, each 600 x 400, red on the left and blue on the right when upright."""
        upright = folder / "upright.png"
        # true colour: heif-enc 1.15 mixes up the colours of a palette PNG
        run("convert", "-size", "300x400", f"xc:rgb{RED}", "-size", "300x400", f"xc:rgb{BLUE}",
            "+append", "PNG24:" + str(upright))
        made = {}

        def convert(name, *options, left=RED, tolerance=12, prefix=""):
            run("convert", upright, *options, prefix + str(folder / name))
            made[name] = (left, BLUE, tolerance)

        convert("baseline.jpg", "-quality", "92")
        convert("progressive.jpg", "-interlace", "Plane")
        convert("cmyk.jpg", "-colorspace", "CMYK", tolerance=None)  # no profile: hues only
        convert("deep.png", "-depth", "16", prefix="PNG48:")
        convert("indexed.png", "-colors", "16", prefix="PNG8:")
        convert("alpha.png", "-alpha", "set", "-region", "300x400+0+0", "-alpha", "transparent",
                left=TABLE)
        convert("webp.webp", "-quality", "95")
        convert("avif.avif")
        convert("tiff.tiff")
        convert("gif.gif")
        convert("bmp.bmp")
        run("heif-enc", "-q", "90", upright, "-o", folder / "heic.heic")
        made["heic.heic"] = (RED, BLUE, 12)
        run("cjxl", upright, folder / "jxl.jxl")
        made["jxl.jxl"] = (RED, BLUE, 12)

        # Stored turned a quarter to the left, with the tag that turns it back.
        sideways = folder / "sideways.jpg"
        run("convert", upright, "-rotate", "-90", "-quality", "92", sideways)
        (folder / "rotated.jpg").write_bytes(with_orientation(sideways.read_bytes(), 6))
        sideways.unlink()
        made["rotated.jpg"] = (RED, BLUE, 12)

        # Tagged Display P3: the profile is libvips's own, taken out of a converted picture.
        run("vips", "icc_transform", upright, folder / "p3-made.png", "p3")
        run("convert", folder / "p3-made.png", folder / "p3.icc")
        run("convert", "-size", "300x400", f"xc:rgb{P3_RED}", "-size", "300x400",
            f"xc:rgb{BLUE}", "+append", "-quality", "95", "-profile", folder / "p3.icc",
            folder / "p3.jpg")
        made["p3.jpg"] = (RED, None, 8)
        return made

    def stored_photos(self, user):
        """{name: (width, height, jpeg bytes, record)} of the photos in the store."""
        found = {}
        if not user.store.exists():
            return found
        for entry in user.store.iterdir():
            if not entry.name.startswith("thumb%3A"):
                continue
            try:
                record = json.loads(entry.read_text())
                data = (user.store / ("photo%3A" + record["id"])).read_text()
            except (OSError, ValueError, KeyError):
                continue
            jpeg = base64.b64decode(data[data.index(",") + 1:])
            found[record["name"]] = (record["w"], record["h"], jpeg, record)
        return found

    def wait_stored(self, app, user, names, timeout=120):
        def ready():
            if not app.alive():
                raise AssertionError("the app ended:\n" + app.stderr[-3000:])
            stored = self.stored_photos(user)
            return stored if all(name in stored for name in names) else None
        return wait_for(ready, timeout, interval=0.25, what=f"photos {sorted(names)}")

    def colour(self, folder, jpeg, x, y):
        path = folder / "read.jpg"
        path.write_bytes(jpeg)
        text = subprocess.run(["convert", str(path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                              check=True, capture_output=True, text=True).stdout
        return tuple(int(float(v)) for v in re.findall(r"[\d.]+", text)[:3])

    def assertNear(self, got, want, tolerance, what):
        self.assertTrue(all(abs(g - w) <= tolerance for g, w in zip(got, want)),
                        f"{what}: {got}, expected {want} within {tolerance}")

    def test_every_offered_format_arrives_upright_in_srgb(self):
        user = self.user()
        folder = user.tmp / "photos"
        folder.mkdir()
        made = self.make_photos(folder)
        app = self.launch(self.game(), user, *sorted(folder / name for name in made))
        names = {Path(name).stem: name for name in made}
        stored = self.wait_stored(app, user, names)
        for shown, name in sorted(names.items()):
            with self.subTest(photo=name):
                width, height, jpeg, record = stored[shown]
                self.assertEqual((width, height), (600, 400), "upright, never enlarged")
                left, right, tolerance = made[name]
                got_left = self.colour(folder, jpeg, 150, 200)
                got_right = self.colour(folder, jpeg, 450, 200)
                if tolerance is None:
                    # An unprofiled CMYK file is read with a generic press profile: the
                    # colours stay what they are, red on the left and blue on the right.
                    self.assertGreater(got_left[0], max(got_left[1:]) + 60, got_left)
                    self.assertGreater(got_right[2], max(got_right[:2]) + 40, got_right)
                    continue
                self.assertNear(got_left, left, tolerance, "left")
                if right:
                    self.assertNear(got_right, right, tolerance, "right")
                self.assertRegex(record.get("digest", ""), "^[0-9a-f]{64}$")
        self.assertEqual(app.quit(), 0)

    def test_bombs_are_refused_and_the_photos_behind_them_arrive(self):
        user = self.user()
        folder = user.tmp / "photos"
        folder.mkdir()
        run("convert", "-size", "640x480", "xc:rgb(40,40,200)", "-quality", "90",
            folder / "small.jpg")
        small = (folder / "small.jpg").read_bytes()
        run("convert", "-size", "1200x900", "plasma:", "-quality", "90", folder / "whole.jpg")
        whole = (folder / "whole.jpg").read_bytes()
        bombs = {
            "truncated.jpg": whole[:len(whole) // 2],
            "use-bomb.svg": USE_BOMB.encode(),
            "entity-bomb.svg": ENTITY_BOMB.encode(),
            "svg-named.png": USE_BOMB.encode(),
            "claims-65000.jpg": claiming(small, 65000, 65000),
            "pdf.jpg": b"%PDF-1.4\n" + b"0" * 100,
        }
        self.assertLess(len(bombs["entity-bomb.svg"]), 1000)
        for name, data in bombs.items():
            (folder / name).write_bytes(data)
        (folder / "huge-plain.png").write_bytes(png(12000, 12000))
        paths = [folder / name for name in bombs] + [folder / "huge-plain.png",
                                                     folder / "small.jpg"]
        app = self.launch(self.game(), user, *paths)
        stored = self.wait_stored(app, user, ["small", "huge plain"], timeout=300)
        self.assertEqual(stored["huge plain"][:2], (2048, 2048))
        self.assertEqual(stored["small"][:2], (640, 480))
        self.assertEqual(sorted(stored), ["huge plain", "small"], "nothing else was added")
        self.assertEqual(app.quit(), 0)
        # the decoder's warnings about each tile of the truncated photo stay out of stderr
        self.assertNotIn("VIPS", app.stderr)

    def test_the_same_file_twice_is_kept_once(self):
        user = self.user()
        folder = user.tmp / "photos"
        folder.mkdir()
        run("convert", "-size", "640x480", "xc:rgb(40,200,40)", folder / "first.jpg")
        shutil.copy2(folder / "first.jpg", folder / "copy.jpg")
        run("convert", "-size", "640x480", "xc:rgb(200,200,40)", folder / "other.jpg")
        app = self.launch(self.game(), user, folder / "first.jpg", folder / "copy.jpg",
                          folder / "other.jpg")
        stored = self.wait_stored(app, user, ["first", "other"])
        self.assertNotIn("copy", stored)
        self.assertEqual(len(stored), 2)
        self.assertEqual(app.quit(), 0)

    def test_pasted_and_dragged_pictures_are_added(self):
        """A picture on the clipboard (Edit > Paste, the action Ctrl+V runs), and pictures dragged
        from another application as a browser drags them: image data, and a file's URL."""
        user = self.user()
        folder = user.tmp / "photos"
        folder.mkdir()
        for name, colour in (("first.jpg", "rgb(200,40,40)"), ("clip.png", "rgb(40,200,40)"),
                             ("dragged.png", "rgb(40,40,200)"), ("linked.jpg", "rgb(200,200,40)")):
            run("convert", "-size", "320x240", f"xc:{colour}", folder / name)
        app = self.launch(self.game(), user, folder / "first.jpg")
        self.wait_stored(app, user, ["first"])

        def source(mode, mime, name):
            process = subprocess.Popen(
                [PYTHON_GI, str(Path(__file__).with_name("picture_source.py")), mode, mime,
                 str(folder / name)], env=user.env(self.display), stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True)
            self.addCleanup(process.stdout.close)
            self.addCleanup(process.wait)
            self.addCleanup(process.kill)
            self.assertEqual(process.stdout.readline().strip(), "ready")
            return process

        clip = source("clipboard", "image/png", "clip.png")
        app.action("paste")
        stored = self.wait_stored(app, user, ["Pasted photo"])
        self.assertNear(self.colour(folder, stored["Pasted photo"][2], 160, 120), (40, 200, 40), 12,
                        "the pasted picture")
        clip.kill()

        for mime, name, shown in (("image/png", "dragged.png", "Dropped photo"),
                                  ("text/uri-list", "linked.jpg", "linked")):
            with self.subTest(mime=mime):
                drag = source("drag", mime, name)
                self.display.drag((100, 100), (700, 450))
                stored = self.wait_stored(app, user, [shown], timeout=30)
                self.assertEqual(stored[shown][:2], (320, 240))
                drag.kill()
        self.assertEqual(app.quit(), 0)

"""The page bridge through real messages: the store, photos, menu commands, links, quitting
and the loss of the web content process."""

import hashlib
import json
import os
import signal
import struct
import subprocess
import time
import zlib

from harness import AppTestCase, wait_for, x11_only

def value(v, kind):
    return {"value": v, "type": kind, "isArray": isinstance(v, list)}


class BridgeTest(AppTestCase):
    def make_bundle(self, name="bundle", **config):
        return self.bundle("bridge", name=name, files={"web/config.json": json.dumps(config)})

    def test_store_replies_are_real_values_and_reach_the_disk(self):
        user = self.user()
        app = self.launch(self.make_bundle(storeChecks=True), user)
        checks = app.wait_json("storeChecks")
        expected = {
            "setAlpha": value(True, "boolean"),
            "getAlpha": value("1", "string"),
            "getGamma": value("été ✓ \U0001F600", "string"),
            "getMissing": value(None, "object"),
            "keysAl": value(["alpha"], "object"),
            "removeBeta": value(True, "boolean"),
            "getBeta": value(None, "object"),
            "unknownOp": {"error": "unknown op"},
            "unknownAction": {"error": "unknown action"},
            "badMessage": {"error": "bad message"},
            "log": value(True, "boolean"),
            "haptic": value(True, "boolean"),
        }
        for name, want in expected.items():
            with self.subTest(check=name):
                self.assertEqual(checks[name], want)
        self.assertTrue(checks["keysAll"]["isArray"])
        self.assertCountEqual(checks["keysAll"]["value"], ["alpha", "gamma"])
        self.assertEqual(user.read("alpha"), "1")
        self.assertEqual(user.read("gamma"), "été ✓ \U0001F600")
        self.assertIsNone(user.read("beta"))
        self.assertEqual(app.quit(), 0)

    def photo(self, user, name, kind, width, height):
        """A real picture of random pixels: PNG, or `kind` made from it by ImageMagick."""
        rows = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))

        def chunk(tag, body):
            data = tag + body
            return struct.pack(">I", len(body)) + data + struct.pack(">I", zlib.crc32(data))

        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))
        path = user.tmp / name
        if kind == "png":
            path.write_bytes(png)
        else:
            source = user.tmp / (name + ".source.png")
            source.write_bytes(png)
            subprocess.run(["convert", str(source), f"{kind}:{path}"], check=True, timeout=60)
        return path

    def test_photos_reach_the_page_in_order_after_ready(self):
        user = self.user()
        # (file name, its bytes' format, MIME type the page must get): the type is the one its
        # bytes show, whatever the name says.
        files = [("first.png", "png", "image/png"), ("second.JPG", "jpeg", "image/jpeg"),
                 ("third.webp", "webp", "image/webp"), ("no-extension", "jpeg", "image/jpeg"),
                 ("odd.zzqq", "jpeg", "image/jpeg")]
        paths = [self.photo(user, name, kind, 40 + i, 30) for i, (name, kind, _) in enumerate(files)]
        app = self.launch(self.make_bundle(), user, *paths)
        photos = json.loads(app.wait_store("photos", predicate=lambda v: len(json.loads(v)) == 5))
        for (name, _, mime), path, got in zip(files, paths, photos):
            with self.subTest(photo=name):
                data = path.read_bytes()
                self.assertEqual(got["name"], name)
                self.assertEqual(got["mime"], mime)
                self.assertTrue(got["afterReady"])
                self.assertEqual(got["b64Length"], (len(data) + 2) // 3 * 4)
                self.assertEqual(got["sha256"], hashlib.sha256(data).hexdigest())

        # A later launch hands its photo to the running app and leaves; a big one arrives whole.
        big = self.photo(user, "big.png", "png", 1500, 1400)
        second = subprocess.run([str(app.process.args[0]), str(big)], env=user.env(self.display),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        photos = json.loads(app.wait_store("photos", predicate=lambda v: len(json.loads(v)) == 6))
        self.assertEqual(photos[5]["name"], "big.png")
        self.assertEqual(photos[5]["sha256"], hashlib.sha256(big.read_bytes()).hexdigest())
        self.assertEqual(app.quit(), 0)

    def test_menu_commands_reach_the_page(self):
        user = self.user()
        app = self.launch(self.make_bundle(), user)
        app.wait_store("readies")
        for word in ("tidy", "home", "prefs"):
            app.action("menuCmd", word)
        menu = app.wait_store("menu", predicate=lambda v: len(json.loads(v)) == 3)
        self.assertEqual(json.loads(menu), ["tidy", "home", "prefs"])
        self.assertEqual(app.quit(), 0)

    @x11_only
    def test_keys_reach_the_page_after_a_menu_command_chosen_with_the_mouse(self):
        user = self.user()
        app = self.launch(self.make_bundle(), user)
        app.wait_store("readies")
        self.display.click(35, 12)  # the application's menu, first in the menu bar
        time.sleep(1)
        self.display.click(50, 88)  # its "Settings…"
        self.assertEqual(json.loads(app.wait_store("menu")), ["prefs"])
        time.sleep(0.5)
        self.display.type("k")
        self.assertEqual(json.loads(app.wait_store("keys", timeout=10)), ["k"])
        self.assertEqual(app.quit(), 0)

    def test_quitting_lets_the_page_flush_first(self):
        # (how the quit is asked for, the page's flush, the longest the app may take to end)
        cases = [("SIGTERM", "ok", 5), ("SIGINT", "ok", 5), ("SIGHUP", "ok", 5),
                 ("quit action", "ok", 5), ("SIGTERM", "hang", 6)]
        for i, (how, flush, limit) in enumerate(cases):
            with self.subTest(quit=how, flush=flush):
                user = self.user(f"user{i}")
                app = self.launch(self.make_bundle(f"bundle{i}", flush=flush), user)
                app.wait_store("readies")
                started = time.monotonic()
                if how == "quit action":
                    app.action("quit")
                else:
                    app.process.send_signal(getattr(signal, how))
                self.assertEqual(app.process.wait(limit), 0)
                took = time.monotonic() - started
                if flush == "ok":
                    self.assertEqual(user.read("flushed"), "true")
                else:
                    self.assertIsNone(user.read("flushed"))
                    self.assertGreaterEqual(took, 1.4)

    @x11_only
    def test_only_links_the_user_clicks_go_to_the_default_browser(self):
        user = self.user()
        opened = user.fake_browser()
        app = self.launch(self.make_bundle(links=True), user)
        app.wait_store("linksShown")
        self.display.click(600, 500)
        app.wait_store("newWindowShown")
        self.display.click(600, 500)
        clicked = ["https://example.com/same-window", "https://example.com/new-window"]
        wait_for(lambda: opened.exists() and len(opened.read_text().split()) >= 2, 15,
                 what="the browser to be started")
        # Still the same page: it answers a menu command and was never loaded again.
        app.action("menuCmd", "fit")
        self.assertEqual(json.loads(app.wait_store("menu")), ["fit"])
        self.assertEqual(user.read("readies"), "1")
        self.assertEqual(app.quit(), 0)
        # The frames, the script's click, window.open and the location change opened nothing.
        self.assertCountEqual(opened.read_text().split(), clicked)

    def test_lost_web_process_reloads_the_page(self):
        user = self.user()
        app = self.launch(self.make_bundle(), user)
        app.wait_store("readies", predicate=lambda v: v == "1")
        for attempt in (2, 3):
            web = wait_for(lambda: [pid for pid, name in app.descendants()
                                    if name.startswith("WebKitWebProces")], 10,
                           what="the web content process")
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            app.wait_store("readies", predicate=lambda v, n=attempt: v == str(n))
        self.assertTrue(app.alive())
        self.assertEqual(app.quit(), 0)

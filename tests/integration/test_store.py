"""The store under faults: processes killed in the middle of large writes, and a full disk;
and long values, which take their own way from the page."""

import json
import os
import signal
import subprocess
import time
from pathlib import Path

from harness import BUNDLE, AppTestCase, memory, wait_for

TEMP_PREFIX = ".%tmp-"


def value_of(key, gen, size):
    """The page's value of `key` in generation `gen` (see pages/store/index.html)."""
    head = f"{key}:{gen}:"
    return head + chr(97 + gen % 26) * (size - len(head))


def generation(key, text, size):
    """The generation that `text` is a whole value of, or None for anything else."""
    try:
        _, gen, _ = text.split(":", 2)
        return int(gen) if text == value_of(key, int(gen), size) else None
    except ValueError:
        return None


class StoreFaultTest(AppTestCase):
    KEYS = [f"k{i}" for i in range(6)]
    SIZE = 3 * 1024 * 1024

    def burst_bundle(self, user):
        user.store.mkdir(parents=True)
        for key in self.KEYS:
            (user.store / key).write_text(value_of(key, 0, self.SIZE))
        config = {"mode": "burst", "keys": self.KEYS, "size": self.SIZE}
        return self.bundle("store", files={"web/config.json": json.dumps(config)})

    def temp_files(self, user):
        return [name for name in os.listdir(user.store) if name.startswith(TEMP_PREFIX)]

    def wait_for_writes_in_flight(self, app, user):
        """Waits until the burst has replaced values and a write is under way."""
        wait_for(lambda: any(generation(k, user.read(k) or "", self.SIZE) not in (None, 0)
                             for k in self.KEYS), 60, what="the burst to replace a value")
        return wait_for(lambda: self.temp_files(user), 30, interval=0.002,
                        what="a write in flight")

    def assert_whole_values(self, user):
        for key in self.KEYS:
            with self.subTest(key=key):
                self.assertIsNotNone(generation(key, user.read(key), self.SIZE),
                                     "the entry holds neither its old nor a new value in full")

    def test_killed_app_leaves_whole_values_and_its_temporary_files_are_swept(self):
        user = self.user()
        bundle = self.burst_bundle(user)
        app = self.launch(bundle, user)
        self.wait_for_writes_in_flight(app, user)
        os.kill(app.process.pid, signal.SIGKILL)
        app.process.wait()
        killed = app.process.pid
        self.assert_whole_values(user)

        # A temporary file of a process that is gone, planted in case the kill fell between
        # two writes; the next launch sweeps it and everything the killed app left.
        planted = user.store / f"{TEMP_PREFIX}{killed}-999999"
        planted.write_text("half")
        again = self.launch(bundle, user)
        keys = again.wait_json("keysAfter", timeout=60)
        self.assertCountEqual(keys, self.KEYS + ["burstStarted"])
        self.assertEqual(self.temp_files(user), [])
        self.assert_whole_values(user)
        self.assertEqual(again.quit(), 0)

    def test_killed_web_process_leaves_whole_values_and_the_app_finishes_its_writes(self):
        user = self.user()
        app = self.launch(self.burst_bundle(user), user)
        self.wait_for_writes_in_flight(app, user)
        for pid, name in app.descendants():
            if name.startswith("WebKitWebProces"):
                os.kill(pid, signal.SIGKILL)
        keys = app.wait_json("keysAfter", timeout=60)
        self.assertCountEqual(keys, self.KEYS + ["burstStarted"])
        self.assertTrue(app.alive())
        self.assertEqual(app.quit(), 0)
        self.assert_whole_values(user)
        self.assertEqual(self.temp_files(user), [])


class LongValueTest(AppTestCase):
    def test_a_long_value_is_read_back_before_its_reply_and_stored_whole(self):
        user = self.user()
        app = self.launch(self.bundle("store", files={"web/config.json": '{"mode": "order"}'}),
                          user)
        result = app.wait_json("order", timeout=60)
        self.assertEqual(result["set"], {"value": True})
        self.assertEqual(result["longBack"], "same")
        self.assertEqual(result["keys"], {"value": ["long"]})
        self.assertEqual((result["smallSet"], result["smallBack"]), ({"value": True}, {"value": "s"}))
        # A lone surrogate has no UTF-8 form: refused, as a short text with one is.
        self.assertIn("error", result["loneSet"])
        self.assertEqual(result["loneBack"], {"value": None})
        long = "\u00e9\u20ac\U0001F600" + "x" * 300000 + '\0"end'
        self.assertEqual((user.store / "long").read_bytes(), long.encode())
        self.assertEqual(app.quit(), 0)


    def test_the_games_long_values_go_in_parts_and_are_stored_whole_or_not_at_all(self):
        user = self.user()
        files = {"web/config.json": '{"mode": "parts"}',
                 "web/store.js": (BUNDLE / "share/pomelyn/web/js/store.js").read_bytes()}
        app = self.launch(self.bundle("store", files=files), user)
        result = app.wait_json("parts", timeout=60)
        self.assertEqual((result["set"], result["back"]), (True, "same"))
        # A lone surrogate in the last part: refused, as in a whole value, and the parts before
        # it are neither stored nor kept.
        self.assertIn("error", result["loneSet"])
        self.assertEqual((result["loneBack"], result["after"]), ("unchanged", False))
        long = "a" + "\U0001F600" * ((1 << 18) + 1000)
        self.assertEqual((user.store / "inParts").read_bytes(), long.encode())
        self.assertEqual(app.quit(), 0)


    def test_a_new_page_cannot_finish_a_value_the_page_before_began(self):
        user = self.user()
        app = self.launch(self.bundle("store", files={"web/config.json": '{"mode": "reload"}'}),
                          user)
        self.assertEqual(app.wait_json("reload", timeout=60), {"second": False, "value": None})
        self.assertEqual(app.quit(), 0)


class PartsMemoryTest(AppTestCase):
    def test_a_value_in_parts_that_never_ends_is_not_kept_in_memory(self):
        user = self.user()
        mb = 1 << 20
        config = {"mode": "endless", "size": mb, "warm": 20, "count": 220}
        app = self.launch(self.bundle("store", files={"web/config.json": json.dumps(config)}),
                          user)
        app.wait_store("warm", timeout=120)
        # The peak from here on: the report at the end ends the upload, and what it held with it.
        Path(f"/proc/{app.process.pid}/clear_refs").write_text("5")
        before = memory(app.process.pid)["VmRSS"]
        self.assertEqual(app.wait_json("endless", timeout=300), [])
        grown = memory(app.process.pid)["VmHWM"] - before
        # 200 MB more came in; what the app held of them at any time is about a part.
        self.assertLess(grown, 64 * mb, f"resident size grew by {grown / mb:.0f} MB")
        self.assertEqual(app.quit(), 0)
        # The unfinished value's file went with the app.
        self.assertEqual([n for n in os.listdir(user.store) if n.startswith(TEMP_PREFIX)], [])


class FullDiskTest(AppTestCase):
    def mount_small_tmpfs(self, folder):
        folder.mkdir(parents=True, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs",
                                  str(folder)], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root): "
                          + mounted.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], capture_output=True)

    def test_full_disk_replies_false_keeps_old_values_and_recovers(self):
        user = self.user()
        # Only the store's own folder is small: WebKit keeps its data elsewhere.
        self.mount_small_tmpfs(user.store.parent)
        keys = [f"k{i}" for i in range(40)]
        user.store.mkdir(parents=True)
        for key in keys:
            (user.store / key).write_text("old " + key)
        (user.store / "filling").write_text("")
        ballast = user.store.parent / "ballast"
        ballast.write_bytes(b"\0" * 200_000)
        config = {"mode": "full", "keys": keys, "size": 50_000}
        app = self.launch(self.bundle("store", files={"web/config.json": json.dumps(config)}),
                          user)
        wait_for(lambda: not (user.store / "filling").exists() or not app.alive(), 90,
                 what="the page to fill the disk")
        self.assertTrue(app.alive(), app.stderr[-2000:])
        ballast.unlink()
        app.action("menuCmd", "tidy")  # the page goes on when told
        result = app.wait_json("full", timeout=60)

        replies = [row["reply"] for row in result["rows"]]
        self.assertIn(True, replies)
        self.assertIn(False, replies, "a disk this small cannot have taken every value")
        for row in result["rows"]:
            key = row["key"]
            with self.subTest(key=key):
                on_disk = user.read(key)
                if row["reply"] is True:
                    self.assertEqual(row["readBack"], "new")
                    self.assertEqual(len(on_disk), 50_000)
                else:
                    self.assertIs(row["reply"], False)
                    self.assertEqual(row["readBack"], "old " + key)
                    self.assertEqual(on_disk, "old " + key)
        # A name longer than the file system allows is refused as well.
        self.assertIs(result["longReply"], False)
        self.assertIsNone(result["longBack"])
        # With room again, the app stores as before; no temporary file is left behind (the old
        # files that writes swapped out are removed a moment later).
        self.assertIs(result["afterReply"], True)
        self.assertEqual(result["afterBack"], "works again")
        wait_for(lambda: not [n for n in os.listdir(user.store) if n.startswith(TEMP_PREFIX)], 10,
                 what="the temporary files to go")
        self.assertEqual(app.quit(), 0)

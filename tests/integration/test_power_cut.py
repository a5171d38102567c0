"""Power cuts: the store on an ext4 disk image that is copied, as a power cut would leave the
disk, right after the app answered a write; every write answered true must be in the copy."""

import json
import os
import shutil
import subprocess

from harness import AppTestCase, wait_for

LONG = "".join(chr(0x61 + i % 26) for i in range(300_000))
ROWS = [
    # (what, the page's write, the key, its value in the copy: None for no entry)
    ("overwrite", {"op": "set", "key": "kept", "value": "new value"}, "kept", "new value"),
    ("new key", {"op": "set", "key": "fresh", "value": "a new key"}, "fresh", "a new key"),
    # the key written twice before, so that this write goes over an old file of the store's own
    ("overwrite over an old file", {"op": "reuse", "key": "again", "value": "third value"},
     "again", "third value"),
    ("removal", {"op": "remove", "key": "gone"}, "gone", None),
    ("values in parts", {"op": "parts", "key": "long", "value": LONG, "parts": 3}, "long", LONG),
]


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


class PowerCutTest(AppTestCase):
    def mount(self, image, at, *options):
        at.mkdir(parents=True, exist_ok=True)
        mounted = run("mount", "-t", "ext4", "-o", ",".join(("loop",) + options), str(image),
                      str(at))
        if mounted.returncode != 0:
            message = "cannot mount an ext4 image on a loop device: " + mounted.stderr.strip()
            if os.environ.get("CI"):
                self.fail(message)
            self.skipTest(message)
        self.addCleanup(run, "umount", "-l", str(at))

    def read_copy(self, copy, key):
        """The value of `key` in the disk image `copy`, mounted as after a power cut (the
        journal replayed), or None when it has no such entry."""
        at = copy.with_suffix(".mnt")
        self.mount(copy, at)
        try:
            return (at / "store" / key).read_text()
        except FileNotFoundError:
            return None
        finally:
            run("umount", str(at))

    def test_every_write_answered_true_survives_a_power_cut(self):
        user = self.user()
        tree = self.tmp / "tree" / "store"
        tree.mkdir(parents=True)
        for key in ("kept", "gone", "long"):
            (tree / key).write_text("old value")
        for n in range(len(ROWS)):
            (tree / f"ack{n}").write_text("")
        image = self.tmp / "disk.img"
        made = run("mke2fs", "-q", "-F", "-t", "ext4", "-d", str(tree.parent), str(image), "32M")
        self.assertEqual(made.returncode, 0, made.stderr)
        # Only the app's own folder is on the image: nothing else writes there. The journal is
        # committed only when asked, never by its timer during a row.
        self.mount(image, user.data / "Pomelyn", "commit=600")

        config = {"rows": [row for _, row, _, _ in ROWS]}
        app = self.launch(self.bundle("powercut", files={"web/config.json": json.dumps(config)}),
                          user)
        copies = []
        for n, (what, _, key, expected) in enumerate(ROWS):
            wait_for(lambda: not (user.store / f"ack{n}").exists() or not app.alive(), 60,
                     interval=0.005, what=f"the {what} row's reply")
            self.assertTrue(app.alive(), app.stderr[-2000:])
            copy = self.tmp / f"cut{n}.img"
            shutil.copyfile(image, copy)
            copies.append((what, copy, key, expected))
            app.action("menuCmd", "tidy")
        replies = app.wait_json("replies", timeout=60)
        self.assertEqual(replies, [True] * len(ROWS))
        self.assertEqual(app.quit(), 0)
        copy = self.tmp / "cut-quit.img"
        shutil.copyfile(image, copy)
        copies.append(("the save at quit", copy, "atQuit", "saved at quit"))

        for what, copy, key, expected in copies:
            with self.subTest(row=what):
                self.assertEqual(self.read_copy(copy, key), expected)

"""Photos opened with the app, as the page receives them: by URL when the page takes URLs, as
base64 when it takes only data, in order after "ready", and the files that are never sent."""

import hashlib
import json
import os
import signal
import subprocess

from harness import AppTestCase
from test_photo_formats import png

# Files above this size are not photos: they are skipped like unreadable files.
SIZE_CAP = 512 << 20


class PhotosTest(AppTestCase):
    def make_bundle(self, mode, name="bundle"):
        return self.bundle("photos", name=name, files={"web/config.json": json.dumps({"mode": mode})})

    def photo(self, user, name, width=64, height=48, data=None):
        """A PNG file (a few hundred bytes, of its own size), or `data` when given."""
        path = user.tmp / os.fsdecode(name)
        path.write_bytes(png(width, height) if data is None else data)
        return path

    def wait_photos(self, app, count):
        return json.loads(app.wait_store("photos", timeout=60,
                                         predicate=lambda v: len(json.loads(v)) >= count))

    def test_url_photos_are_prepared_single_use_unguessable_and_outside_the_game_folder(self):
        user = self.user()
        names = ["first.png", "second.JPG", "no-extension", "later.png"]
        paths = [self.photo(user, name, 60 + i, 40) for i, name in enumerate(names)]
        app = self.launch(self.make_bundle("url"), user, *paths)
        photos = self.wait_photos(app, 4)
        self.assertEqual([p["name"] for p in photos], names)
        self.assertEqual(len({p["url"] for p in photos}), 4, "every photo has its own URL")
        for name, path, got in zip(names, paths, photos):
            with self.subTest(photo=name):
                self.assertEqual((got["args"], got["mime"], got["afterReady"]),
                                 (4, "image/jpeg", True))
                self.assertEqual(got["digest"], hashlib.sha256(path.read_bytes()).hexdigest())
                self.assertTrue(got["url"].startswith("pomelyn://"), got["url"])
                self.assertFalse(got["url"].startswith("pomelyn://app/"), got["url"])
                if name == "later.png":
                    continue
                self.assertEqual((got["head"], got["type"]), ([0xFF, 0xD8, 0xFF], "image/jpeg"),
                                 "the prepared JPEG")
                self.assertEqual(got["guessed"], [False, False, False])
                self.assertFalse(got["again"], "a URL serves its photo once")
                self.assertFalse(got["inGameFolder"])

        # A photo handed to the running app by a later launch is sent at once.
        extra = self.photo(user, "extra.png", 300, 200)
        second = subprocess.run([str(app.process.args[0]), str(extra)], env=user.env(self.display),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        got = self.wait_photos(app, 5)[4]
        self.assertEqual((got["name"], got["digest"], got["head"]),
                         ("extra.png", hashlib.sha256(extra.read_bytes()).hexdigest(),
                          [0xFF, 0xD8, 0xFF]))

        # The page that was given "later.png" is gone: its URL no longer answers.
        for pid, name in app.descendants():
            if name.startswith("WebKitWebProces"):
                os.kill(pid, signal.SIGKILL)
        self.assertEqual(app.wait_json("expired"), {"fetched": False})
        self.assertEqual(app.quit(), 0)

    def test_refused_files_fail_in_the_page_and_odd_names_are_shown(self):
        for mode in ("data", "url"):
            with self.subTest(mode=mode):
                user = self.user(f"user-{mode}")
                kept = self.photo(user, "kept.png")
                sent = [kept, self.photo(user, "empty.png", data=b"")]
                huge = user.tmp / "huge.jpg"
                with open(huge, "wb") as f:  # sparse: no disk space
                    f.truncate(SIZE_CAP + 1)
                sent += [huge, self.photo(user, "drawing.png", data=b"<svg xmlns='x'/>"),
                         self.photo(user, "random.jpg", data=os.urandom(3000)),
                         self.photo(user, b"caf\xe9 \xff\x1b\xe2\x80\xae.png"),
                         self.photo(user, "last.png")]
                app = self.launch(self.make_bundle(mode, name=f"bundle-{mode}"), user, *sent)
                if mode == "url":
                    photos = self.wait_photos(app, 7)
                    self.assertEqual([p["fetched"] for p in photos],
                                     [True, False, False, False, False, True, True])
                    self.assertEqual(photos[5]["name"], "caf\ufffd \ufffd\u241b.png")
                else:
                    # the page reads the file as it stands (the engine shows PNG); refused files
                    # send nothing
                    photos = self.wait_photos(app, 3)
                    self.assertEqual([p["name"] for p in photos],
                                     ["kept.png", "caf\ufffd \ufffd\u241b.png", "last.png"])
                    for path, got in zip([kept, sent[5], sent[6]], photos):
                        self.assertEqual((got["sha256"], got["mime"], got["args"]),
                                         (hashlib.sha256(path.read_bytes()).hexdigest(),
                                          "image/png", 3))
                self.assertEqual(app.quit(), 0)

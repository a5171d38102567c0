"""Photos opened with the app, as the page receives them: by URL when the page takes URLs, as
base64 when it takes only data, in order after "ready", and the files that are never sent."""

import hashlib
import json
import os
import signal
import subprocess

from harness import AppTestCase

# Files above this size are not photos: they are skipped like unreadable files.
SIZE_CAP = 512 << 20


class PhotosTest(AppTestCase):
    def make_bundle(self, mode, name="bundle"):
        return self.bundle("photos", name=name, files={"web/config.json": json.dumps({"mode": mode})})

    def photo(self, user, name, size):
        path = user.tmp / os.fsdecode(name)
        path.write_bytes(os.urandom(size))
        return path

    def wait_photos(self, app, count):
        return json.loads(app.wait_store("photos", timeout=60,
                                         predicate=lambda v: len(json.loads(v)) >= count))

    def test_url_photos_are_single_use_unguessable_and_outside_the_game_folder(self):
        user = self.user()
        files = [("first.png", "image/png"), ("second.JPG", "image/jpeg"),
                 ("no-extension", "image/jpeg"), ("later.png", "image/png")]
        paths = [self.photo(user, name, 5000 + i) for i, (name, _) in enumerate(files)]
        app = self.launch(self.make_bundle("url"), user, *paths)
        photos = self.wait_photos(app, 4)
        self.assertEqual([p["name"] for p in photos], [name for name, _ in files])
        self.assertEqual(len({p["url"] for p in photos}), 4, "every photo has its own URL")
        for (name, mime), path, got in zip(files, paths, photos):
            with self.subTest(photo=name):
                self.assertEqual((got["args"], got["mime"], got["afterReady"]), (3, mime, True))
                self.assertTrue(got["url"].startswith("pomelyn://"), got["url"])
                self.assertFalse(got["url"].startswith("pomelyn://app/"), got["url"])
                if name == "later.png":
                    continue
                data = path.read_bytes()
                self.assertEqual((got["length"], got["sha256"], got["type"]),
                                 (len(data), hashlib.sha256(data).hexdigest(), mime))
                self.assertEqual(got["guessed"], [False, False, False])
                self.assertFalse(got["again"], "a URL serves its photo once")
                self.assertFalse(got["inGameFolder"])

        # A photo handed to the running app by a later launch is sent at once.
        extra = self.photo(user, "extra.png", 70_000)
        second = subprocess.run([str(app.process.args[0]), str(extra)], env=user.env(self.display),
                                capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        got = self.wait_photos(app, 5)[4]
        self.assertEqual((got["name"], got["sha256"]),
                         ("extra.png", hashlib.sha256(extra.read_bytes()).hexdigest()))

        # The page that was given "later.png" is gone: its URL no longer answers.
        for pid, name in app.descendants():
            if name.startswith("WebKitWebProces"):
                os.kill(pid, signal.SIGKILL)
        self.assertEqual(app.wait_json("expired"), {"fetched": False})
        self.assertEqual(app.quit(), 0)

    def test_empty_and_oversized_files_are_skipped_and_odd_names_are_shown(self):
        for mode in ("data", "url"):
            with self.subTest(mode=mode):
                user = self.user(f"user-{mode}")
                sent = [self.photo(user, "kept.png", 4000), self.photo(user, "empty.png", 0)]
                huge = user.tmp / "huge.jpg"
                with open(huge, "wb") as f:  # sparse: no disk space
                    f.truncate(SIZE_CAP + 1)
                sent += [huge, self.photo(user, b"caf\xe9 \xff.png", 3000),
                         self.photo(user, "last.jpg", 2000)]
                app = self.launch(self.make_bundle(mode, name=f"bundle-{mode}"), user, *sent)
                photos = self.wait_photos(app, 3)
                expected = [("kept.png", sent[0]), ("caf\ufffd \ufffd.png", sent[3]),
                            ("last.jpg", sent[4])]
                self.assertEqual([p["name"] for p in photos], [name for name, _ in expected])
                for (name, path), got in zip(expected, photos):
                    self.assertEqual(got["sha256"], hashlib.sha256(path.read_bytes()).hexdigest())
                    self.assertEqual((got["args"], got["afterReady"]), (3, True))
                self.assertEqual(app.quit(), 0)

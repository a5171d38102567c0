"""The player's files are the player's alone whatever the umask: the folders the app makes are
0700 (the engine's website data and cache included), the store's entries, its lock and
window.ini 0600; folders of the app's that an earlier version left open are made private again,
the user's own folders are left as they are. The self-test's run folder works under any umask
too."""

import json
import stat

from harness import AppTestCase


def mode(path):
    """The permission bits in octal ("0o700"), or None when there is no such file."""
    try:
        return oct(stat.S_IMODE(path.lstat().st_mode))
    except FileNotFoundError:
        return None


class PrivateFilesTest(AppTestCase):
    maxDiff = None

    def test_folders_and_files_under_an_open_umask(self):
        bundle = self.bundle("window")
        user = self.user()
        # The app makes the XDG data and state folders itself, as on a first login.
        user.data.rmdir()
        user.state.rmdir()
        user.cache.mkdir(mode=0o755)  # as most homes have it
        app = self.launch(bundle, user, umask=0)
        app.wait_json("size")
        self.assertEqual(app.quit(), 0)
        expected = {
            user.data: 0o700, user.data / "Pomelyn": 0o700, user.store: 0o700,
            user.store / "size": 0o600, user.store / ".%lock": 0o600,
            user.state: 0o700, user.state / "Pomelyn": 0o700,
            user.state / "Pomelyn" / "window.ini": 0o600,
        }
        self.assertEqual({str(p): mode(p) for p in expected},
                         {str(p): oct(m) for p, m in expected.items()})
        self.assertEqual(sorted(p.name for p in user.store.iterdir()), [".%lock", "size"])
        # The engine's website data and cache: what it makes inside is out of others' reach.
        engine = (user.data / "pomelyn", user.cache / "pomelyn")
        self.assertEqual([mode(p) for p in engine], ["0o700"] * 2)
        self.assertEqual(mode(user.cache), "0o755")
        self.assertTrue(any((user.data / "pomelyn").iterdir()))

        # Left open by an earlier version: the app's folders are made private again at the
        # next start, the XDG folders above them are the user's and stay as they are.
        for folder in (user.data, user.data / "Pomelyn", user.store, user.state,
                       user.state / "Pomelyn", *engine):
            folder.chmod(0o777)
        (user.store / "size").unlink()
        app = self.launch(bundle, user, umask=0)
        app.wait_json("size")
        self.assertEqual(app.quit(), 0)
        self.assertEqual([mode(p) for p in (user.data / "Pomelyn", user.store,
                                            user.state / "Pomelyn", *engine)], ["0o700"] * 5)
        self.assertEqual([mode(p) for p in (user.data, user.state)], ["0o777"] * 2)
        self.assertEqual(mode(user.store / "size"), "0o600")

    def test_self_test_runs_under_an_open_umask(self):
        bundle = self.bundle("selftest", files={"web/config.json": json.dumps({"mode": "pass"})})
        user = self.user()
        for label, args, run in (("default folder", (), user.tmp / "pomelyn-selftest"),
                                 ("new folders", (self.tmp / "runs" / "one",),
                                  self.tmp / "runs" / "one")):
            with self.subTest(label):
                app = self.launch(bundle, user, "--selftest", *args, umask=0)
                self.assertEqual(app.process.wait(120), 0, app.stderr[-3000:])
                self.assertEqual(mode(run), "0o700")
                self.assertEqual(mode(run / "store"), "0o700")
                for name in ("selftest.log", "result.json", "Board.png"):
                    self.assertEqual(mode(run / name), "0o644", name)

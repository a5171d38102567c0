"""One writer per store: a second desktop session of the same user (its own display and session
bus, the same home) cannot hand its launch to the app already open in the first, so it opens
nothing, says why in a dialog and on standard error, and ends with status 1 once the dialog is
dismissed. Once the first app has quit, the store can be opened from the second session."""

import os

from harness import AppTestCase, Display, wait_for
from x11 import Connection

MESSAGE = "pomelyn: Pomelyn is already open in another session"


def drawn(x, window):
    """Whether the window shows something: more than a plain background."""
    return len(set(x.pixels(window))) > 10


class SessionsTest(AppTestCase):
    def other_session(self):
        other = Display()
        self.addCleanup(other.close)
        return other

    def test_a_second_session_is_told_and_leaves_the_store_alone(self):
        bundle = self.bundle("window")
        user = self.user()
        first = self.launch(bundle, user)
        first.wait_json("size")
        # Removed behind the first app's back: a second app that opened the store would write it
        # again as its page loads.
        (user.store / "size").unlink()
        entries = sorted(p.name for p in user.store.iterdir())

        other = self.other_session()
        second = self.launch(bundle, user, display=other)
        with Connection(other.display) as x:
            dialog = wait_for(lambda: x.find("Pomelyn"), 30, what="the dialog")
            wait_for(lambda: x.size(dialog)[0] > 1 and drawn(x, dialog), 15,
                     what="the dialog's text")
            self.assertTrue(second.alive(), second.stderr)
            self.assertIn(MESSAGE, second.stderr)
            x.request_close(dialog)
            self.assertEqual(second.process.wait(15), 1)
        self.assertEqual(second.stderr.count(MESSAGE), 1, second.stderr)
        self.assertEqual(sorted(p.name for p in user.store.iterdir()), entries)
        self.assertTrue(first.alive())

        # The first app quits and lets go of the store: the second session can open it now.
        self.assertEqual(first.quit(), 0)
        later = self.launch(bundle, user, display=other)
        later.wait_json("size")
        self.assertEqual(later.quit(), 0)
        self.assertNotIn(MESSAGE, later.stderr)

    def test_a_store_it_cannot_lock_or_of_another_user_is_not_opened(self):
        """A lock file that cannot be used is no filesystem without locks, and a store of
        another user (root's run on the player's store) would get entries its owner cannot
        read: either way the app opens nothing."""
        bundle = self.bundle("window")
        rows = [("a lock that is a link", lambda user: (user.store / ".%lock").symlink_to("size"),
                 "the lock file {store}/.%lock cannot be used")]
        if os.geteuid() == 0:  # only root can give a folder away
            rows.append(("another user's store", lambda user: os.chown(user.store, 65534, 65534),
                         "the folder {store} belongs to another user"))
        for label, arrange, said in rows:
            with self.subTest(label):
                user = self.user(label.replace(" ", "-"))
                user.store.mkdir(parents=True)
                (user.store / "size").write_text("kept")
                arrange(user)
                app = self.launch(bundle, user)
                with Connection(self.display.display) as x:
                    dialog = wait_for(lambda: x.find("Pomelyn"), 30, what="the dialog")
                    wait_for(lambda: x.size(dialog)[0] > 1 and drawn(x, dialog), 15,
                             what="the dialog's text")
                    self.assertIn("pomelyn: Pomelyn cannot open its store: "
                                  + said.format(store=user.store), app.stderr)
                    x.request_close(dialog)
                    self.assertEqual(app.process.wait(15), 1)
                self.assertEqual(user.read("size"), "kept")
                self.assertFalse((user.root / "cache" / "pomelyn").exists())  # no web view

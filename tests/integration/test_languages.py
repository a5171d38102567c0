"""The app's own texts in the user's language: with LANGUAGE=de the --help text, the error
lines, the menu bar (read over D-Bus, as the desktop's shell would) and the alert of a second
session (its window's title and, as it says them on standard error too, its texts) are German;
in the C locale they stay English."""

import re
import subprocess

from harness import APP_PATH, APP_ID, AppTestCase, Display, wait_for

GERMAN = {"LANG": "C.UTF-8", "LANGUAGE": "de"}


class LanguagesTest(AppTestCase):
    def menu_labels(self, app):
        """Every label of the menu bar the app exports, in order."""
        def read():
            done = subprocess.run(
                ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                 APP_PATH + "/menus/menubar", "--method", "org.gtk.Menus.Start",
                 "[" + ", ".join(str(i) for i in range(40)) + "]"],
                env=app.user.env(self.display), capture_output=True, text=True, timeout=10)
            return re.findall(r"'label': <'((?:[^'\\]|\\.)*)'>", done.stdout)
        return wait_for(read, 30, interval=0.5, what="the exported menu bar")

    def test_help_and_errors_follow_the_language(self):
        bundle = self.bundle("cli")
        user = self.user()
        rows = [({"LC_ALL": "C"}, "Usage: pomelyn [PHOTO…]\n", "ignoring unknown option --bogus"),
                (GERMAN, "Aufruf: pomelyn [FOTO…]\n", "unbekannte Option --bogus wird übergangen")]
        for env, usage, error in rows:
            with self.subTest(env=env):
                done = subprocess.run([str(bundle.binary), "--bogus", "--help"],
                                      env={**user.env(self.display), **env},
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith(usage), done.stdout)
                self.assertEqual(done.stderr, f"pomelyn: {error}\n")

    def test_the_menu_bar_follows_the_language(self):
        rows = [({"LC_ALL": "C"}, ["Pomelyn", "About Pomelyn", "Settings…", "File",
                                   "Add a Photo…", "Puzzle", "Show the Picture  (P)", "Window"]),
                (GERMAN, ["Pomelyn", "Über Pomelyn", "Einstellungen…", "Datei",
                          "Foto hinzufügen…", "Puzzle", "Bild zeigen  (P)", "Fenster"])]
        bundle = self.bundle("window")
        for i, (env, expected) in enumerate(rows):
            with self.subTest(env=env):
                app = self.launch(bundle, self.user(f"user{i}"), env=env)
                labels = self.menu_labels(app)
                self.assertEqual(app.quit(), 0)
                for label in expected:
                    self.assertIn(label, labels)
                self.assertEqual(len(labels), 26, labels)

    def test_the_second_sessions_alert_follows_the_language(self):
        bundle = self.bundle("window")
        user = self.user()
        first = self.launch(bundle, user)
        first.wait_json("size")
        other = Display()
        self.addCleanup(other.close)
        rows = [({"LC_ALL": "C"}, "pomelyn: Pomelyn is already open in another session "
                                  f"(its store {user.store} is in use): quit it there first\n"),
                (GERMAN, "pomelyn: Pomelyn ist bereits in einer anderen Sitzung geöffnet "
                         f"(sein Speicher {user.store} wird benutzt): beenden Sie es zuerst dort\n")]
        for env, line in rows:
            with self.subTest(env=env):
                second = self.launch(bundle, user, display=other, env=env)
                wait_for(lambda: line in second.stderr, 30, what="the alert's line")
                second.process.kill()
                second.process.wait()
        self.assertEqual(first.quit(), 0)

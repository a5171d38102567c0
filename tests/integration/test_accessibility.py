"""The app as a screen reader meets it: the accessibility trees (AT-SPI) of the running app and of
its web page, read over a private accessibility bus (atspi_tree.py). The window, its menu bar
and the web view are named, and so are the menu bar's items; the page's buttons and the controls
of its new-puzzle dialog are named, and pressing them through AT-SPI works; a keyboard move on
the board changes the text of the page's live region; the native dialogs (About, the second
session's alert) carry their texts and named buttons, in German too (LANGUAGE=de)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import AppTestCase, Display, wait_for, x11_only

HERE = Path(__file__).resolve().parent
# The system's Python, which has GLib's bindings (python3-gi, gir1.2-atspi-2.0).
PYTHON_GI = "/usr/bin/python3"
A11Y_CONF = Path("/usr/share/defaults/at-spi2/accessibility.conf")
GERMAN = {"LANG": "C.UTF-8", "LANGUAGE": "de"}
ENGLISH = {"LC_ALL": "C.UTF-8", "LANGUAGE": ""}
# what a screen reader's user operates, which must each say what it is
CONTROLS = {"push button", "toggle button", "check box", "combo box", "radio button", "entry",
            "slider", "spin button", "link", "menu item"}


def walk(node):
    yield node
    for child in node["children"]:
        yield from walk(child)


def find(trees, role, name=None):
    """Every node of `role` (and `name`, a string or a compiled pattern) in `trees`."""
    def named(node):
        if name is None:
            return True
        return name.search(node["name"]) if hasattr(name, "search") else node["name"] == name
    return [n for tree in trees for n in walk(tree) if n["role"] == role and named(n)]


def texts(node):
    return " ".join(n["name"] + " " + n["text"] for n in walk(node))


def shown(node):
    return "showing" in node["states"]


@unittest.skipUnless(Path(PYTHON_GI).exists() and A11Y_CONF.exists()
                     and shutil.which("dbus-daemon"), "needs at-spi2-core and python3-gi")
class AccessibilityTest(AppTestCase):
    @classmethod
    def setUpClass(cls):
        if subprocess.run([PYTHON_GI, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                          capture_output=True, timeout=60).returncode:
            raise unittest.SkipTest("needs python3-gi and gir1.2-atspi-2.0 (scripts/deps.sh)")
        super().setUpClass()
        # A private accessibility bus, as the desktop's bus launcher would start it. The
        # toolkit, the web engine, the reader and the registry (started on the bus when the app
        # registers) all take its address from AT_SPI_BUS_ADDRESS; without it, each would ask the
        # session bus for the desktop's bus launcher and could meet another test's bus.
        cls.a11y_dir = Path(tempfile.mkdtemp(prefix="pomelyn-a11y-"))
        socket = cls.a11y_dir / "bus"
        cls.a11y_address = f"unix:path={socket}"
        config = cls.a11y_dir / "accessibility.conf"
        config.write_text(re.sub(r"<listen>.*?</listen>", f"<listen>{cls.a11y_address}</listen>",
                                 A11Y_CONF.read_text()))
        cls.a11y_bus = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env={**os.environ, "DBUS_SESSION_BUS_ADDRESS": cls.display.bus_address,
                 "AT_SPI_BUS_ADDRESS": cls.a11y_address, **cls.display.env(cls.a11y_dir)})
        if not cls.a11y_bus.stdout.readline().strip():
            raise RuntimeError("the accessibility bus did not start")

    @classmethod
    def tearDownClass(cls):
        cls.a11y_bus.stdout.close()
        cls.a11y_bus.terminate()
        cls.a11y_bus.wait(10)
        shutil.rmtree(cls.a11y_dir, ignore_errors=True)
        super().tearDownClass()

    def a11y_env(self, language=ENGLISH):
        return {"AT_SPI_BUS_ADDRESS": self.a11y_address, "GTK_A11Y": "atspi", "NO_AT_BRIDGE": "0",
                **language}

    def reader(self, *args):
        done = subprocess.run([PYTHON_GI, str(HERE / "atspi_tree.py"), self.a11y_address,
                               "pomelyn", *args], env={"PATH": os.environ.get("PATH", "")},
                              capture_output=True, text=True, timeout=120)
        if done.returncode:
            raise AssertionError(f"atspi_tree.py failed:\n{done.stderr[-3000:]}")
        self.reader_said = done.stderr
        return done.stdout

    def wait_tree(self, predicate, what, timeout=90):
        """Reads the trees until `predicate(trees)` holds for them; returns them."""
        seen = {}

        def check():
            seen["trees"] = trees = json.loads(self.reader())
            return trees if predicate(trees) else None
        try:
            return wait_for(check, timeout, interval=1, what=what)
        except AssertionError:
            raise AssertionError(f"{what}; the trees:\n" + outline(seen.get("trees"))[:8000]
                                 + "\nthe reader said:\n" + self.reader_said[-3000:])

    def press(self, node):
        """Runs the node's first action, as a screen reader's user presses a control."""
        self.reader("do", node["path"])

    def start_game(self, app):
        """Home screen's first sample, then Start in the new-puzzle dialog, pressed through
        AT-SPI; returns the page's tree with the dialog open."""
        trees = self.wait_tree(lambda t: find(t["pages"], "push button", "Pomelo grove"),
                               "the page's sample buttons")
        self.press(find(trees["pages"], "push button", "Pomelo grove")[0])
        return self.wait_tree(lambda t: [d for d in find(t["pages"], "dialog") if shown(d)],
                              "the new-puzzle dialog")

    def test_window_menu_bar_page_and_its_dialog_have_named_controls(self):
        app = self.launch(self.game_bundle(), self.user(), env=self.a11y_env())
        trees = self.wait_tree(
            lambda t: t["apps"] and find(t["apps"], "menu bar") and all(
                find(t["pages"], "push button", name)
                for name in ("Add photo", "Pomelo grove", "Harbour town")),
            "the app's and the page's trees, the samples drawn")

        # the window: its title, a named menu bar and web view
        (window,) = [n for n in trees["apps"][0]["children"] if n["role"] == "frame"
                     or n["role"] == "window"]
        self.assertEqual(window["name"], "Pomelyn")
        (bar,) = find(trees["apps"], "menu bar")
        self.assertEqual(bar["name"], "Main menu")
        self.assertEqual([n["name"] for n in bar["children"] if n["role"] == "menu item"],
                         ["Pomelyn", "File", "Edit", "Puzzle", "Window"])
        views = [n for n in walk(window) if n["name"] == "Game"]
        self.assertEqual(len(views), 1, outline(trees["apps"][0]))

        # the page: every control on the home screen says what it is
        home = [n for n in walk(trees["pages"][0]) if n["role"] in CONTROLS and shown(n)]
        self.assertEqual([n["role"] + " " + repr(n["path"]) for n in home if not n["name"].strip()], [])
        names = {n["name"] for n in home}
        self.assertLessEqual({"Add photo", "Settings", "Pomelo grove", "Harbour town"}, names)

        # its new-puzzle dialog, opened by pressing a sample through AT-SPI
        trees = self.start_game(app)
        (dialog,) = [d for d in find(trees["pages"], "dialog") if shown(d)]
        self.assertTrue(dialog["name"].strip(), "the dialog has no name")
        controls = [n for n in walk(dialog) if n["role"] in CONTROLS and shown(n)]
        self.assertEqual([n["role"] for n in controls if not n["name"].strip()], [],
                         outline(dialog))
        self.assertLessEqual({"Cancel", "Start"}, {n["name"] for n in controls
                                                    if n["role"] == "push button"})
        self.assertEqual(app.quit(), 0)

    @x11_only
    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_a_keyboard_move_on_the_board_is_announced(self):
        app = self.launch(self.game_bundle(), self.user(), env=self.a11y_env())
        trees = self.start_game(app)
        (start,) = find(trees["pages"], "push button", "Start")
        self.press(start)

        def live(trees):
            return [n for tree in trees["pages"] for n in walk(tree)
                    if n["attributes"].get("container-live") == "polite"
                    or n["attributes"].get("live") == "polite"]

        def spoken(pattern, what):
            def said(trees):
                return [n for n in live(trees) if re.search(pattern, n["text"] + n["name"])]
            return said(self.wait_tree(said, what))

        # the board, given the focus as a screen reader moves it, says what it is
        trees = self.wait_tree(lambda t: self.board(t) and not [
            d for d in find(t["pages"], "dialog") if shown(d)], "the game's board")
        board = self.board(trees)
        self.assertTrue(board["name"].strip(), "the board has no name")
        self.assertIn("focusable", board["states"])
        xdo = ["xdotool"]
        env = {"DISPLAY": self.display.display}
        # the keyboard goes to the window under the pointer (no window manager here)
        subprocess.run([*xdo, "mousemove", "5", "200"], env=env, check=True, timeout=10)
        self.reader("focus", board["path"])
        trees = self.wait_tree(lambda t: "focused" in self.board(t)["states"], "the board focused")
        spoken(r"Puzzle board: \d+ pieces", "the board announced")

        # Tab on the board chooses a piece, Enter picks it up, an arrow carries it, Enter drops it
        def key(name):
            subprocess.run([*xdo, "key", name], env=env, check=True, timeout=10)
        key("Tab")
        spoken(r"\d+ of \d+\.$", "the chosen piece announced")
        key("Return")
        spoken(r"^Picked up\. .*Arrow keys move it", "the piece picked up announced")
        key("Right")
        key("Return")
        spoken(r"^(Dropped, |Joined\. |In place\. )", "the move announced")
        self.assertEqual(app.quit(), 0)

    @staticmethod
    def board(trees):
        found = [n for tree in trees["pages"] for n in walk(tree)
                 if n["name"].startswith("Puzzle board") or n["description"].startswith("Puzzle board")]
        return found[0] if found else None

    def test_about_carries_its_texts_in_the_users_language(self):
        rows = [(ENGLISH, "About Pomelyn", "No ads. No tracking. Works offline.", "Close"),
                (GERMAN, "Info zu Pomelyn", "Keine Werbung. Kein Tracking. Funktioniert offline.",
                 "Schließen")]
        for i, (language, title, comment, close) in enumerate(rows):
            with self.subTest(language=language):
                app = self.launch(self.bundle("window", name=f"b{i}"), self.user(f"user{i}"),
                                  env=self.a11y_env(language))
                try:
                    app.wait_json("size")
                    app.action("about")

                    def about(trees):
                        return [n for n in find(trees["apps"], "frame", title)
                                if "modal" in n["states"]]
                    (window,) = about(self.wait_tree(about, "the About window"))
                    said = texts(window)
                    self.assertIn(comment, said)
                    self.assertIn("Pomelyn Studio", said)
                    buttons = [n["name"] for n in walk(window) if n["role"] in CONTROLS]
                    self.assertIn(close, buttons)
                    self.assertEqual(app.quit(), 0)
                finally:
                    app.__exit__()  # the next language's app would hand over to this one

    @x11_only
    def test_the_second_sessions_alert_carries_its_texts_in_the_users_language(self):
        rows = [(ENGLISH, "Pomelyn is already open in another session",
                 "in the other session first", "OK"),
                (GERMAN, "Pomelyn ist bereits in einer anderen Sitzung geöffnet",
                 "zuerst in der anderen Sitzung", "OK")]
        user = self.user()
        first = self.launch(self.bundle("window"), user)
        first.wait_json("size")
        for i, (language, message, detail, ok) in enumerate(rows):
            with self.subTest(language=language):
                other = Display()
                self.addCleanup(other.close)
                second = self.launch(self.bundle("window", name=f"b{i}"), user, display=other,
                                     env=self.a11y_env(language))
                def alerts(trees):  # the one of this language: the last one may still be going
                    return [n for n in find(trees["apps"], "alert") + find(trees["apps"], "dialog")
                            if message in texts(n)]
                try:
                    (alert,) = alerts(self.wait_tree(alerts, "the alert"))
                except AssertionError:
                    raise AssertionError(second.stderr[-3000:])
                said = texts(alert)
                self.assertIn(message, said)
                self.assertIn(detail, said)
                self.assertEqual([n["name"] for n in walk(alert) if n["role"] == "push button"],
                                 [ok])
                second.process.kill()
                second.process.wait()
        self.assertEqual(first.quit(), 0)


def outline(trees, depth=0):
    """The trees as indented lines of role, name and text, for failure messages."""
    if trees is None:
        return "(nothing read)"
    if isinstance(trees, dict) and "apps" in trees:
        return "apps:\n" + "".join(outline(t, 1) for t in trees["apps"]) + "pages:\n" + "".join(
            outline(t, 1) for t in trees["pages"])
    line = "  " * depth + f"{trees['role']} {trees['name']!r} {trees['text'][:80]!r} {trees['states']}\n"
    return line + "".join(outline(c, depth + 1) for c in trees["children"])

"""The main window: the web view's size on a first run, the size kept between runs, the
minimum size, full screen kept between runs (where a compositor applies it), the
Edit menu's clipboard commands, the self-test's fixed size, and a window that fits a screen
smaller than its normal size."""

import configparser
import json
import os
import unittest

import x11
from harness import BACKEND, BUNDLE, AppTestCase, Display, wait_for, x11_only

NORMAL = {"width": 1320, "height": 860}
MINIMUM = {"width": 820, "height": 560}
SCREEN_WIDTH = 1920


def saved(user):
    ini = configparser.ConfigParser()
    ini.read(user.state / "Pomelyn" / "window.ini")
    return ini["PomelynWindow"] if ini.has_section("PomelynWindow") else None


class WindowTest(AppTestCase):
    def saved(self, user):
        return saved(user)

    def run_size(self, bundle, user):
        app = self.launch(bundle, user)
        return app, app.wait_json("size")

    def test_size_is_kept_between_runs_and_never_below_the_minimum(self):
        bundle = self.bundle("window")
        user = self.user()
        app, size = self.run_size(bundle, user)
        self.assertEqual((size["width"], size["height"]), (NORMAL["width"], NORMAL["height"]))
        self.assertEqual(app.quit(), 0)
        saved = self.saved(user)
        self.assertIsNotNone(saved)
        self.assertEqual(saved.getint("width"), NORMAL["width"])
        menu_bar = saved.getint("height") - NORMAL["height"]
        self.assertGreater(menu_bar, 0)
        self.assertEqual(saved.get("maximized"), "false")
        self.assertEqual(saved.get("fullscreen"), "false")

        # (saved window size, web view size the page must see)
        cases = [((1000, 700 + menu_bar), (1000, 700)),
                 ((300, 200), (MINIMUM["width"], MINIMUM["height"]))]
        for (width, height), expected in cases:
            with self.subTest(saved=(width, height)):
                (user.state / "Pomelyn" / "window.ini").write_text(
                    f"[PomelynWindow]\nwidth={width}\nheight={height}\n"
                    "maximized=false\nfullscreen=false\n")
                (user.store / "size").unlink(missing_ok=True)
                app, size = self.run_size(bundle, user)
                self.assertEqual((size["width"], size["height"]), expected)
                self.assertEqual(app.quit(), 0)

    @unittest.skipIf(BACKEND != "wayland", "Xvfb has no window manager to apply window states")
    def test_full_screen_is_kept_between_runs(self):
        # (the menu's action, the state's name in window.ini, the page's width once applied).
        # Maximized is left out: weston's headless output ends GTK 4.8's connection with a
        # protocol error when a maximized window is restored.
        rows = [("fullScreen", "fullscreen", SCREEN_WIDTH)]
        for i, (action, key, width) in enumerate(rows):
            with self.subTest(action):
                bundle = self.bundle("window", name=f"bundle{i}")
                user = self.user(f"user{i}")
                grown = lambda v: json.loads(v)["width"] == width
                with self.launch(bundle, user) as app:  # a failed row must not serve the next
                    app.wait_json("size")
                    app.action(action)
                    app.wait_store("size", predicate=grown)
                    wait_for(lambda: (self.saved(user) or {}).get(key) == "true", 10,
                             what=f"{key} in window.ini")
                    self.assertEqual(app.quit(), 0)

                (user.store / "size").unlink()
                with self.launch(bundle, user) as app:
                    # the state may arrive just after the first frame
                    size = json.loads(app.wait_store("size", predicate=grown))
                    self.assertGreater(size["height"], NORMAL["height"])
                    app.action(action)  # and back to the kept normal size
                    app.wait_store("size", predicate=lambda v: json.loads(v)["width"] == NORMAL["width"])
                    wait_for(lambda: self.saved(user).get(key) == "false", 10,
                             what=f"{key} off in window.ini")
                    self.assertEqual(app.quit(), 0)
                self.assertEqual(self.saved(user).getint("width"), NORMAL["width"])

    def test_edit_menu_copies_and_pastes_through_the_clipboard(self):
        user = self.user()
        app = self.launch(self.bundle("edit"), user)
        app.wait_store("shown")
        app.action("selectAll")
        app.action("copy")
        app.action("menuCmd", "tidy")  # the page empties its text field
        app.wait_store("menu")
        app.action("paste")
        self.assertEqual(app.wait_json("text", timeout=15), "Puzzle für alle ✓")
        self.assertEqual(app.quit(), 0)

    def test_a_pipe_where_a_start_up_file_belongs_is_passed_over(self):
        # Nothing ever writes into these pipes: reading one would wait forever, before any
        # window and deaf to SIGTERM.
        rows = [("window state", lambda user, bundle: user.state / "Pomelyn" / "window.ini"),
                ("bundle version", lambda user, bundle: bundle.share / "bundle.ini")]
        for i, (label, where) in enumerate(rows):
            with self.subTest(label):
                bundle = self.bundle("window", name=f"bundle{i}")
                user = self.user(f"user{i}")
                path = where(user, bundle)
                path.parent.mkdir(parents=True, exist_ok=True)
                path.unlink(missing_ok=True)
                os.mkfifo(path)
                with self.launch(bundle, user) as app:  # a hung run must not serve the next
                    size = app.wait_json("size")
                    self.assertEqual((size["width"], size["height"]),
                                     (NORMAL["width"], NORMAL["height"]))
                    self.assertEqual(app.quit(), 0)

    def test_self_test_window_is_fixed_and_keeps_no_state(self):
        bundle = self.bundle("window")
        user = self.user()
        run = user.tmp / "run"
        app = self.launch(bundle, user, "--selftest", run)
        size_file = run / "store" / "size"
        size = json.loads(wait_for(lambda: size_file.exists() and size_file.read_text(), 30,
                                   what="the self-test page's size"))
        self.assertEqual(size, {"width": 1280, "height": 800, "search": "?selftest"})
        app.quit()
        self.assertIsNone(self.saved(user))

@x11_only
class SmallScreenTest(AppTestCase):
    """A laptop's 1366 x 768 screen, lower than the window's normal size."""

    SCREEN = (1366, 768)

    @classmethod
    def setUpClass(cls):
        if not (BUNDLE / "bin" / "pomelyn").exists():
            raise unittest.SkipTest(f"no built bundle at {BUNDLE}")
        cls.display = Display(size=cls.SCREEN)

    def test_the_window_fits_the_screen_first_and_after_a_larger_one(self):
        bundle = self.bundle("window")
        user = self.user()
        # (label, window.ini before the run: None on a first run, the page's width then: None
        # where it is what the screen has room for)
        rows = [("first run", None, NORMAL["width"]),
                ("kept on a larger screen", (1800, 1200), None),
                ("kept and smaller", (1000, 640), 1000)]
        for label, kept, page_width in rows:
            with self.subTest(label):
                ini = user.state / "Pomelyn" / "window.ini"
                if kept is None:
                    ini.unlink(missing_ok=True)
                else:
                    ini.write_text(f"[PomelynWindow]\nwidth={kept[0]}\nheight={kept[1]}\n"
                                   "maximized=false\nfullscreen=false\n")
                (user.store / "size").unlink(missing_ok=True)
                with self.launch(bundle, user) as app:
                    size = app.wait_json("size")
                    with x11.Connection(self.display.display) as connection:
                        window = wait_for(lambda: connection.find("Pomelyn"), 10, what="the window")
                        width, height = connection.size(window)
                    self.assertEqual(app.quit(), 0)
                self.assertLessEqual(width, self.SCREEN[0])
                self.assertLessEqual(height, self.SCREEN[1] - 24, "no room for a title bar")
                self.assertGreaterEqual(size["width"], MINIMUM["width"])
                self.assertGreaterEqual(size["height"], MINIMUM["height"])
                if kept == (1000, 640):
                    self.assertEqual((width, height), kept, "a size that fits is kept")
                else:
                    self.assertGreater(height, self.SCREEN[1] - 100, "the height the screen has")
                if page_width:
                    self.assertEqual(size["width"], page_width)
                self.assertEqual((saved(user).getint("width"), saved(user).getint("height")),
                                 (width, height))

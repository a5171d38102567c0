"""Holders and the game bar played with real input (xdotool) in the real game under Xvfb, what
the player sees read from the X screen (ImageMagick's import): a piece dragged from the table
into a holder shows under the pointer all the way over the holders panel, and the holder it would
go into stands out; a piece dragged out of the holder shows under the pointer too before it
reaches the table. The holder's fill menu is chosen from with the mouse, and the very next
drag on the table moves its piece. Then the keyboard: Tab from the board reaches the bar's Home, and Enter there
asks before leaving the puzzle; Enter again keeps the game and gives the board the focus."""

import json
import shutil
import time
import unittest
from pathlib import Path

from harness import AppTestCase, wait_for
from test_table_drawing import Capture

PAGE = Path(__file__).resolve().parent / "pages" / "holder_play" / "holder_play.js"


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"),
                     "needs xdotool and ImageMagick's import")
class HolderPlayTest(AppTestCase):
    def at(self, x, y):
        return self.origin[0] + x, self.origin[1] + y

    def around(self, x, y, reach):
        x, y = self.at(x, y)
        return (x - reach, y - reach, x + reach, y + reach)

    def shows(self, before, area, what):
        """Waits (a loaded machine shows frames late) for the screen to show something new and
        not of one colour in `area`, against `before`."""
        def drawn():
            now = Capture(self.display.display)
            return now.changed(before, area, []) > 0.15 and now.varied(area)
        wait_for(drawn, 20, interval=0.2, what=what)

    def carry(self, start, end, steps=15):
        """Moves the pointer, button held, from page point `start` to `end`."""
        for k in range(1, steps + 1):
            self.xdo("mousemove", *self.at(start[0] + (end[0] - start[0]) * k // steps,
                                           start[1] + (end[1] - start[1]) * k // steps))
            time.sleep(0.03)

    def test_pieces_show_over_the_holders_and_home_asks_from_the_keyboard(self):
        app = self.launch(self.game_bundle(PAGE), self.user())
        ready = json.loads(app.wait_store("holdready", timeout=180))
        self.assertNotIn("error", ready)
        self.xdo("mousemove", 700, 500)
        calib = app.wait_json("holdcalib")
        self.origin = (700 - calib["x"], 500 - calib["y"])
        grab, holder = ready["grab"], ready["holder"]

        # from the table into the holder: the piece shows under the pointer over the panel (on
        # its bare part below the holder, which takes what is let go anywhere on the panel)
        panel = ready["panel"]
        over = ((panel["left"] + panel["right"]) // 2, min(holder["bottom"] + 120, panel["bottom"] - 60))
        self.xdo("mousemove", *self.at(grab["x"], grab["y"]))
        time.sleep(0.3)
        before = Capture(self.display.display)
        self.xdo("mousedown", 1)
        try:
            self.carry((grab["x"], grab["y"]), over)
            self.shows(before, self.around(*over, 12), "the piece under the pointer over the holder")
            # the holder's own edge, away from the piece, marks where it goes
            edge = self.at(holder["left"] + 1, (holder["top"] + holder["bottom"]) // 2)
            self.shows(before, (edge[0], edge[1] - 20, edge[0] + 3, edge[1] + 20), "the holder marked")
        finally:
            self.xdo("mouseup", 1)
        kept = json.loads(app.wait_store("holdkept", timeout=30))
        self.assertTrue(kept["kept"], "the piece let go over the holder is not kept")
        self.assertIsNotNone(kept["thumb"], "the kept piece does not show in the holder")

        # out of the holder: the piece shows under the pointer before it reaches the table
        thumb = kept["thumb"]
        below = (panel["left"] + 60, min(panel["bottom"] - 40, thumb["y"] + 160))
        self.xdo("mousemove", *self.at(thumb["x"], thumb["y"]))
        time.sleep(0.3)
        before = Capture(self.display.display)
        self.xdo("mousedown", 1)
        try:
            self.carry((thumb["x"], thumb["y"]), below, steps=8)
            self.shows(before, self.around(*below, 12), "the piece taken out under the pointer over the panel")
            self.carry(below, (grab["x"], grab["y"]))
            time.sleep(0.3)
        finally:
            self.xdo("mouseup", 1)
        self.assertFalse(json.loads(app.wait_store("holdout", timeout=30))["kept"],
                         "the piece dragged onto the table stayed in the holder")

        # the fill menu chosen from with the mouse, then at once a drag on the table: it moves
        button = json.loads(app.wait_store("holdfill", timeout=30))["button"]
        self.xdo("mousemove", *self.at((button["left"] + button["right"]) // 2, (button["top"] + button["bottom"]) // 2))
        time.sleep(0.2)
        self.xdo("click", 1)
        item = json.loads(app.wait_store("holdmenu", timeout=30))["item"]
        self.xdo("mousemove", *self.at((item["left"] + item["right"]) // 2, (item["top"] + item["bottom"]) // 2))
        time.sleep(0.2)
        self.xdo("click", 1)
        loose = json.loads(app.wait_store("holdloose", timeout=30))
        self.xdo("mousemove", *self.at(loose["x"], loose["y"]))
        time.sleep(0.3)
        self.xdo("mousedown", 1)
        try:
            self.carry((loose["x"], loose["y"]), (loose["x"] + 60, loose["y"] + 40), steps=8)
            time.sleep(0.3)
        finally:
            self.xdo("mouseup", 1)
        self.assertTrue(json.loads(app.wait_store("holdmoved", timeout=30))["moved"],
                        "the first drag after the fill menu did not move the piece")

        # Tab runs through the pieces, then leaves the board for the bar's Home
        app.wait_store("holdkeys", timeout=30)
        self.xdo("mousemove", *self.at(grab["x"], grab["y"]))
        for _ in range(80):
            self.xdo("key", "Tab")
            time.sleep(0.05)
            if app.user.read("holdhome") is not None:
                break
        app.wait_store("holdhome", timeout=10)
        # Enter there, as the player meant to drop a piece, asks first
        self.xdo("key", "Return")
        leave = json.loads(app.wait_store("holdleave", timeout=30))
        self.assertEqual((leave["asked"], leave["screen"], leave["focus"]), (True, "game", "leave-stay"))
        self.xdo("key", "Return")
        stay = json.loads(app.wait_store("holdstay", timeout=30))
        self.assertEqual(stay, {"screen": "game", "board": True})


if __name__ == "__main__":
    unittest.main()

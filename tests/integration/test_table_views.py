"""Which view of the table a game opens with, played with real input (xdotool) in the real game
under Xvfb and read from the X screen (import): the board's frame has to show where the first
view of the puzzle puts it in the window as it is now. A game carried on from home after the
player zoomed it shows as they left it while the window kept its size; once the window has
changed it opens fitted again, and so does a new puzzle started from home, which stays fitted
when the window grows before the player has touched the table."""

import json
import shutil
import time
import unittest
from pathlib import Path

import x11
from harness import AppTestCase, wait_for
from test_table_drawing import Capture

PAGE = Path(__file__).resolve().parent / "pages" / "table_views" / "views.js"
# the walnut table's frame round the board, as drawn
FRAME = (0x5B, 0x3B, 0x22)


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"),
                     "needs xdotool and ImageMagick's import")
class TableViewsTest(AppTestCase):
    def click(self, point):
        self.xdo("mousemove", self.origin[0] + point["x"], self.origin[1] + point["y"])
        time.sleep(0.2)
        self.xdo("click", 1)

    def step(self, n):
        def reported():
            error = self.app.user.read("viewserror")
            if error is not None:
                raise AssertionError(error)
            return self.app.user.read(f"views{n}")
        return json.loads(wait_for(reported, 120, interval=0.1, what=f"the page's step {n}"))

    def frame_shown(self, step, what):
        """Checks that the board's frame shows on the screen where the page says the first view
        puts it: points along the middle of each of its four sides, away from the corners."""
        frame = step["frame"]
        left, top = self.origin[0] + frame["left"], self.origin[1] + frame["top"]
        right, bottom = self.origin[0] + frame["right"], self.origin[1] + frame["bottom"]
        points = [(left + (right - left) * k / 10, y) for k in range(2, 9) for y in (top, bottom)]
        points += [(x, top + (bottom - top) * k / 10) for k in range(2, 9) for x in (left, right)]

        def on_frame():
            shot = Capture(self.display.display)
            hits = [max(abs(a - b) for a, b in zip(shot.pixel(x, y), FRAME)) <= 24 for x, y in points]
            return shot if sum(hits) >= 0.8 * len(points) else None
        return wait_for(on_frame, 20, interval=0.5, what=what)

    def table_area(self, step):
        canvas = step["canvas"]
        return (self.origin[0] + canvas["left"], self.origin[1] + canvas["top"] + 70,
                self.origin[0] + canvas["right"], self.origin[1] + canvas["bottom"])

    def test_a_game_opened_from_home_shows_fitted_unless_the_players_view_still_fits(self):
        self.app = self.launch(self.game_bundle(PAGE), self.user())
        first = self.step(1)

        def calibrated():
            self.xdo("mousemove", 700, 500)
            self.xdo("mousemove", 701, 500)
            return self.app.user.read_json("viewscalib")
        calib = wait_for(calibrated, 60, interval=0.5, what="the page's place on the screen")
        self.origin = (701 - calib["x"], 500 - calib["y"])
        shown = self.frame_shown(first, "the first puzzle fitted")

        # zoomed in with the wheel, home, and carried on: the view the player made
        canvas = first["canvas"]
        self.xdo("mousemove", self.origin[0] + (canvas["left"] + canvas["right"]) // 3,
                 self.origin[1] + (canvas["top"] + canvas["bottom"]) // 2)
        for _ in range(3):
            self.xdo("click", 4)
            time.sleep(0.1)
        home = self.step(2)["home"]
        area = self.table_area(first)
        zoomed = Capture(self.display.display)
        self.assertGreater(zoomed.changed(shown, area, []), 0.05, "the wheel did not zoom")
        self.click(home)
        self.click(self.step(3)["card"])
        self.step(4)

        def same():
            return Capture(self.display.display).changed(zoomed, area, []) < 0.01
        wait_for(same, 20, interval=0.5, what="the game as the player zoomed it")

        # a smaller window since: fitted to it
        self.click(self.step(4)["home"])
        self.step(5)
        with x11.Connection(self.display.display) as connection:
            connection.resize(connection.find("Pomelyn"), 1000, 700)
        self.click(self.step(6)["card"])
        smaller = self.step(7)
        self.assertLess(smaller["canvas"]["right"] - smaller["canvas"]["left"], 1100)
        self.frame_shown(smaller, "the game carried on in a smaller window fitted")

        # a new puzzle from home: fitted too
        self.click(smaller["home"])
        self.click(self.step(8)["tile"])
        self.click(self.step(9)["start"])
        self.frame_shown(self.step(10), "a new puzzle started from home fitted")

        # the window made larger before the player touched the table: fitted to it
        with x11.Connection(self.display.display) as connection:
            connection.resize(connection.find("Pomelyn"), 1500, 950)
        larger = self.step(11)
        self.assertGreater(larger["canvas"]["right"] - larger["canvas"]["left"], 1400)
        self.frame_shown(larger, "an untouched puzzle fitted to the larger window")


if __name__ == "__main__":
    unittest.main()

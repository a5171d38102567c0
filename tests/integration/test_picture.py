"""P on the screen: the real game under Xvfb, the key pressed with xdotool, the X screen read
back. The picture P shows must be on the screen where the page put it, in its own colours, and
the second P must leave the table as it was before the first."""

import json
import shutil
import time
import unittest
from pathlib import Path

import x11
from harness import AppTestCase, wait_for

PAGE = Path(__file__).resolve().parent / "pages" / "picture" / "picture.js"
# a point shows the picture when each channel is within this of the picture's own colour there,
# and the picture is shown when most points do (the screen's square may lie a pixel off the page's)
TOLERANCE = 24
SHOWN = 0.8


@unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
class PictureTest(AppTestCase):
    def screen(self):
        with x11.Connection(self.display.display) as connection:
            width, height = connection.screen_size()
            return width, connection.grab(0, 0, width, height)

    @staticmethod
    def colours(screen, points):
        """The screen's colour round each point (the mean of a square of 5 x 5 pixels, as the
        page reads the picture), as (r, g, b)."""
        width, data = screen
        square = [(dx, dy) for dy in range(-2, 3) for dx in range(-2, 3)]
        return [tuple(round(sum(data[4 * ((y + dy) * width + x + dx) + c] for dx, dy in square) / 25)
                      for c in (2, 1, 0))
                for x, y in points]

    def matching(self, points, wanted):
        shown = self.colours(self.screen(), points)
        return sum(all(abs(a - b) <= TOLERANCE for a, b in zip(s, w)) for s, w in zip(shown, wanted))

    def test_p_shows_the_picture_on_the_screen_and_the_second_p_takes_it_away(self):
        user = self.user()
        app = self.launch(self.game_bundle(PAGE), user)
        ready = json.loads(app.wait_store("pictureready", timeout=240))
        self.assertNotIn("error", ready)
        self.xdo("mousemove", 701, 501)
        self.xdo("mousemove", 700, 500)
        time.sleep(1.0)
        calib = app.wait_json("picturecalib")
        ox, oy = 700 - calib["x"], 500 - calib["y"]
        # the pointer off the table's pieces, on the bar
        self.xdo("mousemove", ox + 660, oy + 20)
        time.sleep(1.0)
        before = self.screen()

        self.xdo("key", "p")
        box = app.wait_json("picturebox")
        points = [(round(ox + box["left"] + p["fx"] * box["width"]),
                   round(oy + box["top"] + p["fy"] * box["height"])) for p in ready["points"]]
        wanted = [tuple(p["rgb"]) for p in ready["points"]]
        wait_for(lambda: self.matching(points, wanted) >= SHOWN * len(points), 30,
                 interval=0.05, what="the picture on the screen after P")

        self.xdo("key", "p")
        # the table back as it was: no trace of the picture or its backdrop
        table = self.colours(before, points)
        wait_for(lambda: self.matching(points, table) == len(points), 30,
                 interval=0.05, what="the table as before after the second P")


if __name__ == "__main__":
    unittest.main()

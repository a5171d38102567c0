"""What the player sees while a piece moves: the real game under Xvfb, real input (xdotool),
captures of the X screen (ImageMagick's import). Away from the moving piece the table must look
exactly as it did before the piece was taken, while the mouse holds it still, while it is dragged
and while the keyboard carries it, for each cut style at a small and a large puzzle."""

import json
import os
import shutil
import subprocess
import threading
import time
import unittest
from pathlib import Path

import x11
from harness import AppTestCase, wait_for

PAGE = Path(__file__).resolve().parent / "pages" / "table_drawing" / "drawing.js"
EDGES = Path(__file__).resolve().parent / "pages" / "table_drawing" / "edges.js"
# a turned piece's cut line, seen small and zoomed in, in the cuts with curved and slanted sides
EDGE_CASES = [{"style": style, "turn": turn, "px": px}
              for style in ("irregular", "classic") for turn in (1, 3) for px in (70, 320)]
# where the cut line meets the table the pixel just outside it is a blend of the two, not one
# of them, at most places along the line; and nothing lighter than the table lies outside it
EDGE_HARD = 0.5
CASES = [{"pieces": pieces, "style": style}
         for pieces in (48, 300) for style in ("classic", "easy", "irregular")]
# a pixel differs when a channel moves by more than this; a frame is wrong when more than
# MAX_CHANGED of the table's pixels (away from the piece) differ
TOLERANCE = 40
MAX_CHANGED = 0.01


def distance(polygon, x, y):
    """How far (x, y) lies outside `polygon` (points with "x" and "y"), to its nearest point;
    negative inside."""
    inside = False
    for a, b in zip(polygon, polygon[1:] + polygon[:1]):
        if (a["y"] > y) != (b["y"] > y) and \
                x < a["x"] + (y - a["y"]) * (b["x"] - a["x"]) / (b["y"] - a["y"]):
            inside = not inside
    near = min(((q["x"] - x) ** 2 + (q["y"] - y) ** 2) ** 0.5 for q in polygon)
    return -near if inside else near


class Capture(x11.Capture):
    """One capture of the whole X screen, 8-bit RGB."""

    def changed(self, other, area, holes):
        """The share of pixels in `area` (left, top, right, bottom), outside every rectangle in
        `holes`, that differ between two captures; every second pixel of every second row."""
        left, top, right, bottom = area
        seen = differ = 0
        for y in range(top, bottom, 2):
            spans = [(left, right)]
            for hl, ht, hr, hb in holes:
                if ht <= y < hb:
                    spans = [piece for a, b in spans
                             for piece in ((a, min(b, hl)), (max(a, hr), b)) if piece[0] < piece[1]]
            for a, b in spans:
                start, end = 3 * (y * self.width + a), 3 * (y * self.width + b)
                mine, theirs = self.data[start:end], other.data[start:end]
                seen += (b - a + 1) // 2
                if mine == theirs:
                    continue
                for i in range(0, end - start, 6):
                    if max(abs(mine[i] - theirs[i]), abs(mine[i + 1] - theirs[i + 1]),
                           abs(mine[i + 2] - theirs[i + 2])) > TOLERANCE:
                        differ += 1
        return differ / max(1, seen)

    def varied(self, area):
        """Whether more than a tenth of the area differs from its top left pixel: something drawn."""
        left, top, right, bottom = area
        at = 3 * (top * self.width + left)
        corner = self.data[at:at + 3]
        pixels = [self.data[i:i + 3] for y in range(top, bottom, 8)
                  for i in range(3 * (y * self.width + left), 3 * (y * self.width + right), 24)]
        return sum(p != corner for p in pixels) > len(pixels) / 10

    def pixel(self, x, y):
        x, y = int(round(x)), int(round(y))
        at = 3 * (y * self.width + x)
        return self.data[at:at + 3]

    def save(self, path):
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8", "rgb:-",
                        str(path)], input=self.data, check=True)


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"),
                     "needs xdotool and ImageMagick's import")
class TableDrawingTest(AppTestCase):
    def capture(self):
        return Capture(self.display.display)

    def shown(self, area):
        """A capture once the screen shows the table drawn and at rest: on a loaded machine the
        screen may show a frame well after the page drew it."""
        def steady():
            first = self.capture()
            time.sleep(0.4)
            second = self.capture()
            return second if second.changed(first, area, []) == 0 and second.varied(area) else None
        return wait_for(steady, 60, interval=0.2, what="the table at rest on the screen")

    def moved(self, before, home, area):
        """A capture once the screen shows the piece gone from `home`, where it lay in `before`,
        and has come to rest."""
        def shows():
            now = self.capture()
            return now if now.changed(before, home, []) > 0.05 else None
        wait_for(shows, 30, interval=0.1, what="the piece moved on the screen")
        return self.shown(area)

    def check_table_kept(self, before, now, table, holes, what):
        """Notes a fault when the table away from the piece has changed; the input goes on, so
        the page can carry on to its next puzzle."""
        share = now.changed(before, table, holes)
        if share >= MAX_CHANGED:
            self.faults.append(f"{what}: {share:.1%} of the table away from the piece changed")
            keep = os.environ.get("POMELYN_KEEP_CAPTURES")
            if keep:
                name = f"{len(self.faults)}-{what.replace(' ', '-')}"
                before.save(Path(keep) / f"{name}-before.png")
                now.save(Path(keep) / f"{name}-during.png")

    def test_the_table_stays_drawn_while_a_piece_moves(self):
        user = self.user()
        user.store.mkdir(parents=True)
        (user.store / "drawcases").write_text(json.dumps(CASES))
        app = self.launch(self.game_bundle(PAGE), user)
        for k, case in enumerate(CASES):
            with self.subTest(**case):
                ready = json.loads(app.wait_store(
                    "drawready", timeout=180, predicate=lambda v: json.loads(v).get("k", k) == k))
                self.assertNotIn("error", ready)
                self.faults = []
                if k == 0:
                    self.xdo("mousemove", 700, 500)
                    calib = app.wait_json("drawcalib")
                    self.origin = (700 - calib["x"], 500 - calib["y"])
                self.mouse_move(ready)
                keys = json.loads(app.wait_store(
                    "drawkeys", timeout=60, predicate=lambda v: json.loads(v)["k"] == k))
                self.keyboard_move(ready, keys)
                self.assertEqual(self.faults, [])

    def test_piece_edges_are_smooth_and_clean(self):
        """Without anti-aliasing (software GL) a cut line drawn as it falls on pixels steps
        from table to piece; at every zoom it must fade over a pixel instead, and no speck
        may show beside the piece."""
        user = self.user()
        user.store.mkdir(parents=True)
        (user.store / "edgecases").write_text(json.dumps(EDGE_CASES))
        app = self.launch(self.game_bundle(EDGES), user)
        for k, case in enumerate(EDGE_CASES):
            with self.subTest(**case):
                ready = json.loads(app.wait_store(
                    "edgeready", timeout=120, predicate=lambda v: json.loads(v).get("k", k) == k))
                self.assertNotIn("error", ready)
                if k == 0:
                    self.xdo("mousemove", 700, 500)
                    calib = app.wait_json("edgecalib")
                    self.origin = (700 - calib["x"], 500 - calib["y"])
                hard, specks, seen = self.edge_faults(ready["points"])
                (user.store / "edgeseen").write_text(json.dumps(k))
                self.assertGreater(seen, 20, "too few points along the cut line to judge")
                self.assertLess(hard / seen, EDGE_HARD,
                                f"{hard} of {seen} points along the cut line step hard")
                self.assertEqual(specks, [], "specks beside the piece")

    def edge_faults(self, points):
        """Hard steps and specks along a piece's cut line on the screen at rest."""
        ox, oy = self.origin
        area = (ox, oy, ox + 1320, oy + 860)
        shot = self.shown(area)
        # what lies round the piece: the most common colour well away from it
        around = [shot.pixel(ox + p["x"] + p["nx"] * 12, oy + p["y"] + p["ny"] * 12) for p in points]
        table = max(set(around), key=around.count)
        hard = seen = 0
        specks = []
        for p in points:
            x, y, nx, ny = ox + p["x"], oy + p["y"], p["nx"], p["ny"]

            def at(s):
                return shot.pixel(x + nx * s, y + ny * s)
            # a speck: lighter than the board round it, a little way out (shadows fall down and
            # right), not across a notch in the piece
            for s in (2.5, 3.5, 5, 7):
                c = at(s)
                if any(c[i] > table[i] + 40 for i in range(3)) and \
                        distance(points, p["x"] + nx * s, p["y"] + ny * s) > 2:
                    specks.append((round(x + nx * s), round(y + ny * s), tuple(c)))
            if nx + 1.4 * ny > -0.3:
                continue  # the shadow's side
            outside, inside, edge = at(4), at(-2), at(0.4)
            span = max(range(3), key=lambda i: abs(inside[i] - outside[i]))
            if abs(inside[span] - outside[span]) < 60:
                continue
            share = (edge[span] - outside[span]) / (inside[span] - outside[span])
            seen += 1
            if share < 0.08 or share > 0.92:
                hard += 1
        keep = os.environ.get("POMELYN_KEEP_CAPTURES")
        if keep and (specks or hard > seen * EDGE_HARD):
            name = Path(keep) / f"edge-{len(list(Path(keep).glob('edge-*.png')))}"
            shot.save(name.with_suffix(".png"))
            name.with_suffix(".json").write_text(json.dumps([points, self.origin]))
        return hard, specks[:10], seen

    def around(self, x, y, reach):
        ox, oy = self.origin
        return (ox + x - reach, oy + y - reach, ox + x + reach, oy + y + reach)

    def table_area(self, table):
        ox, oy = self.origin
        return (ox, oy + table["top"], ox + table["width"], oy + table["bottom"])

    def mouse_move(self, ready):
        ox, oy = self.origin
        grab, reach = ready["grab"], ready["reach"]
        area = self.table_area(ready["table"])
        x, y = ox + grab["x"], oy + grab["y"]
        self.xdo("mousemove", x, y)
        before = self.shown(area)
        self.xdo("mousedown", 1)
        try:
            time.sleep(0.5)
            home = self.around(grab["x"], grab["y"], reach)
            self.check_table_kept(before, self.capture(), area, [home], "a piece held still")
            for step in range(1, 13):
                self.xdo("mousemove", x + 10 * step, y + 3 * step)
                time.sleep(0.03)
            moved = self.around(grab["x"] + 60, grab["y"] + 18, reach + 60)
            self.check_table_kept(before, self.moved(before, home, area), area, [home, moved],
                                  "a piece dragged")

            # captured while the pointer keeps moving, frames on their way
            stop = threading.Event()

            def sweep():
                t = 0
                while not stop.is_set():
                    t += 1
                    self.xdo("mousemove", x + 120 + (t % 20) * 3, y + 36)
                    time.sleep(0.02)
            mover = threading.Thread(target=sweep)
            mover.start()
            try:
                time.sleep(0.3)
                # the piece may be drawn ahead of the pointer, where it is going
                sweeping = self.around(grab["x"] + 150, grab["y"] + 36, reach + 100)
                self.check_table_kept(before, self.capture(), area, [home, sweeping],
                                       "a piece on the move")
            finally:
                stop.set()
                mover.join()
        finally:
            self.xdo("mouseup", 1)

    def keyboard_move(self, ready, keys):
        reach, step = ready["reach"], ready["step"]
        area = self.table_area(ready["table"])
        before = self.shown(area)
        self.xdo("key", "Return")
        try:
            for _ in range(3):
                self.xdo("key", "Right")
                time.sleep(0.1)
            holes = [self.around(keys["x"], keys["y"], reach),
                     self.around(keys["x"] + 3 * step, keys["y"], reach)]
            self.check_table_kept(before, self.moved(before, holes[0], area), area, holes,
                                  "a piece moved by keys")
        finally:
            self.xdo("key", "Return")

#!/usr/bin/env python3
"""Dragging a piece on the game's table in the real app under Xvfb, A/B in one run, checked on
the screen.

For each size (48, 300 and 1000 pieces) and window (1320x860 and 1920x1080), runs the real game page
of two revisions with the same binary, interleaved: the base (default: the commit before HEAD)
and the working tree; with --chromium also the working tree's page in Chromium's --app window
(served over http, same window size), with --bare the working tree's page in the bare WebKitGTK
host (bench/tools/bare_host: the engine's floor, 1320x860 only), and with --variant
NAME=VAR=VALUE the working tree with environment variables set. --scale 2 runs every one of them
at desktop scale 2 (GDK_SCALE; Chromium's device scale factor) on a screen twice the size; page
coordinates and speeds stay in the page's pixels. In each run the page starts a puzzle on a built-in sample, the driver
takes a piece in the tray with real pointer input (XTest), carries it to the board's left edge and
sweeps it back and forth across the board at --speed px/s for --seconds, holds it still, lets go,
then leaves the puzzle on screen untouched. While it drags, the driver reads the X screen:
strips along the sweep (where the piece is drawn) and, every half second, the whole table.
Reported per run:

- right: the share of whole-table captures during the drag that show the table as it was before
  the drag, away from the piece (no pixel channel off by more than 40 on more than 1 % of it);
- fps: frames the page drew during the drag per second; shown: fps times right, the frames that
  count;
- frame interval: median and 90th percentile between frames the table drew during the drag;
- CPU per frame: CPU time of the app's (or browser's) whole process tree during the drag /
  frames drawn; per shown frame: divided by right;
- follow: distance on the screen between the pointer and the piece mid-sweep (median and 90th
  percentile, in the page's px), from the strips: the piece's position less its position relative to the
  pointer when held still at the end;
- ready: from Start to the first frame that shows the new puzzle;
- draw: time the page spent in the table's draw call per frame (median), and how many frames
  drew the dragged group over the kept picture of the still pieces;
- moves: pointer moves that reached the page during the drag; age: how old a move was when the
  page got it (median, ms, from the event's time stamp);
- idle: CPU of the process tree with the puzzle on screen and nothing moving (from --settle
  seconds after the drop, when the clock has come to rest), % of one core.

    cmake --build build --target pomelyn web_assets
    cmake --build build --target pomelyn web_assets bare_host
    POMELYN_BUNDLE=build/bundle bench/table_drag.py [--base REV] [--rounds N] [--seconds S] [--chromium]
        [--bare] [--scale 2]

With --holders N and --selection M a page that has them first makes N holders keeping half the
pieces between them and selects the M loose pieces nearest the grabbed one, which move with it;
the table is fitted whole first.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

import x11  # noqa: E402
from harness import BUNDLE, App, Bundle, Display, User, wait_for  # noqa: E402

SAMPLE = "sample:grove"  # 4:3, the shape of most photos
STEP = 0.008  # seconds between pointer moves: a 125 Hz mouse
TICK = os.sysconf("SC_CLK_TCK")
TOLERANCE = 40  # a pixel channel off by more than this is a different pixel
WRONG = 0.01  # a capture is wrong when more than this share of the table differs


def web_tree(rev, into, script=ROOT / "bench" / "pages" / "table_drag" / "bench_drag.js"):
    """The game page of `rev` (None: the working tree), with three.js and the fonts of the build,
    and `script` loaded after the game's own."""
    if rev is None:
        shutil.copytree(ROOT / "web", into)
    else:
        into.mkdir(parents=True)
        archive = subprocess.run(["git", "-C", str(ROOT), "archive", rev, "web"], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "--strip-components=1", "-C", str(into)], input=archive, check=True)
    for extra in ("lib", "fonts"):
        shutil.copytree(BUNDLE / "share" / "pomelyn" / "web" / extra, into / extra, dirs_exist_ok=True)
    shutil.copy2(script, into / "js" / script.name)
    index = into / "index.html"
    index.write_text(index.read_text().replace(
        '<script type="module" src="js/main.js"></script>',
        f'<script type="module" src="js/main.js"></script>\n<script type="module" src="js/{script.name}"></script>'))


def tree_cpu(root_pid):
    """CPU seconds used so far by a process and every process below it, by process name."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry.name))
    pids, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    by_name = {}
    for pid in pids:
        try:
            name, rest = Path(f"/proc/{pid}/stat").read_text().split(" (", 1)[1].rsplit(")", 1)
        except (OSError, ValueError):
            continue
        fields = rest.split()
        by_name[name] = by_name.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    return by_name


def cpu_since(pid, before):
    """CPU seconds by process name used since `before` (a tree_cpu reading)."""
    now = tree_cpu(pid)
    return {name: now[name] - before.get(name, 0) for name in now}


class Sweep:
    """The pointer's path: press on the piece, carry it to the board's left edge, sweep across
    the board and back at `speed` for `seconds`, hold it still, let go. Screen coordinates."""

    GLIDE = 0.4
    PAUSE = 0.3
    HOLD = 1.4

    def __init__(self, grab, left, right, y, speed, seconds):
        self.grab, self.left, self.right, self.y = grab, left, right, y
        self.speed, self.seconds = speed, seconds
        self.t0 = None  # wall-clock time the sweep began

    def x(self, t):
        """The pointer's x `t` seconds into the sweep: a triangle wave from the left end."""
        leg = (self.right - self.left) / self.speed
        phase = (t / leg) % 2
        return self.left + (self.right - self.left) * (phase if phase < 1 else 2 - phase)

    def mid_leg(self, t):
        """Whether the pointer is in the middle 60 % of a leg at `t`, well away from a turn."""
        leg = (self.right - self.left) / self.speed
        return 0.2 < (t / leg) % 1 < 0.8 and t > 0.3

    def run(self, display):
        def send(x11lib, xtst, dpy):
            def move(x, y):
                xtst.XTestFakeMotionEvent(dpy, 0, round(x), round(y), 0)
                x11lib.XFlush(dpy)
            move(*self.grab)
            xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
            x11lib.XFlush(dpy)
            time.sleep(0.15)
            begin = time.time()
            while (t := time.time() - begin) < self.GLIDE:
                f = t / self.GLIDE
                move(self.grab[0] + (self.left - self.grab[0]) * f, self.grab[1] + (self.y - self.grab[1]) * f)
                time.sleep(STEP)
            move(self.left, self.y)
            time.sleep(self.PAUSE)
            self.t0 = time.time()
            while (t := time.time() - self.t0) < self.seconds:
                move(self.x(t), self.y)
                time.sleep(STEP)
            self.end_x = self.x(self.seconds)
            move(self.end_x, self.y)
            time.sleep(self.HOLD)
            xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)
        display._xtest(send)


class Screen:
    """Captures of rectangles of the X screen, 4 bytes a pixel."""

    def __init__(self, display, rect):
        self.connection = x11.Connection(display.display)
        self.rect = rect  # left, top, width, height

    def grab(self, rect=None):
        left, top, width, height = rect or self.rect
        return self.connection.grab(left, top, width, height)

    def steady(self):
        """A capture once two in a row, 0.4 s apart, are the same and show the puzzle (on a busy
        machine the screen may show the empty table for seconds after the page drew it)."""
        def drawn(capture):
            corner = capture[:3]
            pixels = [capture[i:i + 3] for i in range(0, len(capture), 4 * 97)]
            return sum(p != corner for p in pixels) > len(pixels) / 10

        def same():
            first = self.grab()
            time.sleep(0.4)
            second = self.grab()
            return second if first == second and drawn(second) else None
        return wait_for(same, 60, interval=0.2, what="the table at rest")


def differing(a, b, width, rows, cols):
    """Pixels that differ between two captures `width` wide, over rows x cols (ranges), every
    second pixel of every second row: (differing, looked at)."""
    seen = differ = 0
    for y in rows[::2]:
        for x0, x1 in cols:
            start, end = 4 * (y * width + x0), 4 * (y * width + x1)
            mine, theirs = a[start:end], b[start:end]
            seen += (x1 - x0 + 1) // 2
            if mine == theirs:
                continue
            for i in range(0, end - start, 8):
                if max(abs(mine[i] - theirs[i]), abs(mine[i + 1] - theirs[i + 1]),
                       abs(mine[i + 2] - theirs[i + 2])) > TOLERANCE:
                    differ += 1
    return differ, seen


def table_right(reference, capture, width, height, holes):
    """Whether `capture` shows the table of `reference` outside `holes` (rectangles in capture
    coordinates: left, top, right, bottom)."""
    differ = seen = 0
    for y in range(0, height, 2):
        spans = [(0, width)]
        for hl, ht, hr, hb in holes:
            if ht <= y < hb:
                spans = [s for a, b in spans for s in ((a, max(a, min(b, hl))), (min(b, max(a, hr)), b)) if s[0] < s[1]]
        d, s = differing(reference, capture, width, range(y, y + 1), spans)
        differ += d
        seen += s
    return differ <= WRONG * max(1, seen)


def piece_centre(reference, strip, width, height):
    """The middle of what differs from `reference` in a strip (x, in strip coordinates), or None
    when it touches either end."""
    cols = []
    for x in range(0, width, 2):
        hits = 0
        for y in range(0, height, 3):
            i = 4 * (y * width + x)
            if max(abs(reference[i + c] - strip[i + c]) for c in range(3)) > TOLERANCE:
                hits += 1
        if hits >= 2:
            cols.append(x)
    if not cols or cols[0] < 4 or cols[-1] > width - 5:
        return None
    return (cols[0] + cols[-1]) / 2


def watch(screen, sweep, runner, table, band):
    """Captures while the sweep runs: (time, strip) pairs along the band and (time, whole table)."""
    strips, tables = [], []
    last_table = 0
    while runner.is_alive():
        now = time.time()
        if now - last_table > 0.5:
            capture = screen.grab(table)
            tables.append(((now + time.time()) / 2, capture))
            last_table = time.time()
        before = time.time()
        capture = screen.grab(band)
        strips.append(((before + time.time()) / 2, capture))
        time.sleep(0.01)
    return strips, tables


class Browser:
    """Chromium's --app window on the page, served over http with a /report/KEY mailbox."""

    def __init__(self, web, tmp, display, size, cfg, scale=1):
        reports = self.reports = {}

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **k):
                super().__init__(*a, directory=str(web), **k)

            def do_POST(self):
                body = self.rfile.read(int(self.headers["Content-Length"]))
                reports[self.path.rsplit("/", 1)[1]] = body.decode()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{self.server.server_port}/index.html#{json.dumps(cfg)}"
        env = {**os.environ, "DISPLAY": display.display, "HOME": str(tmp)}
        self.process = subprocess.Popen(
            ["chromium", f"--app={url}", f"--user-data-dir={tmp / 'profile'}", f"--window-size={size[0]},{size[1]}",
             "--window-position=0,0", "--no-first-run", "--no-default-browser-check", "--no-sandbox",
             "--disable-extensions", "--ignore-gpu-blocklist", "--use-gl=angle", "--use-angle=gl",
             "--password-store=basic", f"--force-device-scale-factor={scale}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)

    def wait_json(self, key, timeout=30):
        return json.loads(wait_for(lambda: self.reports.get(key), timeout, what=key))

    def quit(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        self.server.shutdown()


class BareHost:
    """The bare WebKitGTK host on the page: its reports come on its standard output."""

    def __init__(self, web, tmp, display, cfg, tools, env=None):
        (web / "benchconfig.json").write_text(json.dumps(cfg))
        self.reports = {}
        user = User(tmp / "user")
        self.process = subprocess.Popen(
            [str(tools / "bare_host"), str(web)], env={**user.env(display), **(env or {})},
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if isinstance(message, dict) and "report" in message:
                self.reports[message["report"]] = message["body"]

    def wait_json(self, key, timeout=30):
        return json.loads(wait_for(lambda: self.reports.get(key), timeout, what=key))

    def quit(self):
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


def one_run(tmp, web, pieces, window, display, args, env=None, host="app"):
    cfg = {"pieces": pieces, "sample": SAMPLE, "holders": args.holders, "selection": args.selection}
    scale = args.scale
    if scale != 1 and host != "chromium":
        env = {**(env or {}), "GDK_SCALE": str(scale)}
    if host == "chromium":
        app = Browser(web, tmp, display, window or (1320, 860), cfg, scale)
        wait_json = app.wait_json
    elif host == "bare":
        app = BareHost(web, tmp, display, cfg, args.tools, env)
        wait_json = app.wait_json
    else:
        bundle = Bundle(tmp / "bundle")
        shutil.copytree(web, bundle.web)
        shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
        user = User(tmp / "user")
        user.store.mkdir(parents=True)
        (user.store / "benchconfig").write_text(json.dumps(cfg))
        if window:
            state = user.state / "Pomelyn"
            state.mkdir(parents=True)
            (state / "window.ini").write_text(f"[PomelynWindow]\nwidth={window[0]}\nheight={window[1]}\n"
                                              "maximized=false\nfullscreen=false\n")
        app = App(bundle, user, display, env=env)
        wait_json = lambda key, timeout=30: json.loads(app.wait_store(key, timeout=timeout))
    try:
        ready = wait_json("benchready", timeout=240)
        # where the page lies on the screen: a move to a known point, as the page saw it
        display._xtest(lambda x11lib, xtst, dpy: xtst.XTestFakeMotionEvent(dpy, 0, 700, 500, 0))
        calib = wait_json("benchcalib", timeout=20)
        ox, oy = round(700 - calib["x"] * scale), round(500 - calib["y"] * scale)

        def px(v):
            """The page's pixels on the screen."""
            return round(v * scale)
        grab, board, reach, table = ready["grab"], ready["board"], ready["reach"], ready["table"]
        reach = px(reach)
        table_rect = (ox, oy + px(table["top"]), px(table["width"]), px(table["bottom"] - table["top"]))
        y = oy + px((board["top"] + board["bottom"]) / 2)
        band_rect = (ox + px(board["left"]), y - reach, px(board["right"] - board["left"]), 2 * reach)
        sweep = Sweep((px(grab["x"]) + ox, px(grab["y"]) + oy), ox + px(board["left"]) + reach,
                      ox + px(board["right"]) - reach, y, args.speed * scale, args.seconds)
        screen = Screen(display, table_rect)
        # the pointer parked outside the table while the reference is taken
        display._xtest(lambda x11lib, xtst, dpy: xtst.XTestFakeMotionEvent(dpy, 0, px(grab["x"]) + ox, px(grab["y"]) + oy, 0))
        reference = screen.steady()
        ref_band = b"".join(
            reference[4 * ((band_rect[1] - table_rect[1] + r) * table_rect[2] + band_rect[0] - table_rect[0]):][:4 * band_rect[2]]
            for r in range(band_rect[3]))
        runner = threading.Thread(target=sweep.run, args=(display,))
        pid = app.process.pid
        cpu0 = tree_cpu(pid)
        runner.start()
        strips, tables = watch(screen, sweep, runner, table_rect, band_rect)
        runner.join()
        split = cpu_since(pid, cpu0)
        cpu_drag = sum(split.values())
        result = wait_json("benchdrag", timeout=60)
        if "error" in result:
            raise RuntimeError(result["error"])
        time.sleep(args.settle)
        cpu1, w1 = tree_cpu(pid), time.monotonic()
        time.sleep(args.idle)
        idle = sum(cpu_since(pid, cpu1).values()) / (time.monotonic() - w1)
    finally:
        app.quit()
        if host == "app":
            app.__exit__()

    # the table away from the piece: the band it sweeps, where it was, and the way between
    # (with carried pieces around the grabbed one, as far as they lie from it)
    spread = round(ready["spread"] * scale) if "spread" in ready else reach

    def hole(x0, y0, x1, y1):
        return (min(x0, x1) - spread - table_rect[0], min(y0, y1) - spread - table_rect[1],
                max(x0, x1) + spread - table_rect[0], max(y0, y1) + spread - table_rect[1])
    holes = [(0, y - spread - table_rect[1], table_rect[2], y + spread - table_rect[1]),
             hole(sweep.grab[0], sweep.grab[1], sweep.left, sweep.y)]
    checked = [t for t, _ in tables if t > sweep.t0]
    right = [table_right(reference, c, table_rect[2], table_rect[3], holes) for t, c in tables if t > sweep.t0]
    if args.keep:
        # the reference and each wrong capture, to look at
        wrong = [c for (t, c), ok in zip([tc for tc in tables if tc[0] > sweep.t0], right) if not ok]
        for n, c in enumerate([reference] + wrong):
            path = Path(args.keep) / f"{tmp.name}-{'reference' if n == 0 else f'wrong{n}'}.png"
            subprocess.run(["convert", "-size", f"{table_rect[2]}x{table_rect[3]}", "-depth", "8", "bgra:-",
                            "-alpha", "off", str(path)], input=c, check=True)
    right_share = sum(right) / len(right) if right else float("nan")

    # where the piece is drawn along the band, against the pointer
    w, h = band_rect[2], band_rect[3]
    end = sweep.t0 + args.seconds
    rest = [piece_centre(ref_band, s, w, h) for t, s in strips if t > end + 0.9]
    rest = [c for c in rest if c is not None]
    follow = []
    if rest:
        offset = statistics.median(rest) - (sweep.end_x - band_rect[0])
        for t, s in strips:
            if sweep.t0 < t < end and sweep.mid_leg(t - sweep.t0):
                c = piece_centre(ref_band, s, w, h)
                if c is not None:
                    follow.append(abs(c - offset - (sweep.x(t - sweep.t0) - band_rect[0])) / scale)
    follow.sort()

    frames = [f for f in result["frames"] if sweep.t0 <= f[0] / 1000 <= end]
    intervals = [(b[0] - a[0]) for a, b in zip(frames, frames[1:])]
    drawn = max(1, result["drawn"])
    fps = len(frames) / args.seconds
    return {
        "view": f"{ready['width']}x{ready['height']}",
        "frames": drawn,
        "interval": statistics.median(intervals) if intervals else float("nan"),
        "p90": sorted(intervals)[int(len(intervals) * 0.9)] if intervals else float("nan"),
        "fps": fps,
        "right": right_share,
        "checks": len(checked),
        "shown": fps * right_share,
        "cpu": 1000 * cpu_drag / drawn,
        "cpu_shown": 1000 * cpu_drag / drawn / right_share if right_share else float("inf"),
        "split": {name: round(1000 * spent / drawn) for name, spent in split.items() if spent > 0},
        "follow": statistics.median(follow) if follow else float("nan"),
        "follow90": follow[int(len(follow) * 0.9)] if follow else float("nan"),
        "samples": len(follow),
        "idle": 100 * idle,
        "level": result.get("level"),
        "moves": result.get("moves"),
        "age": result.get("age"),
        "draw": statistics.median(f[2] for f in frames) if frames else float("nan"),
        "cached": frames[-1][3] - frames[0][3] if frames else 0,
        "gl": ready.get("gl"),
        "ready": ready.get("readyMs"),
        "count": ready.get("count"),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--base", default="HEAD~1", help="revision to compare the working tree with")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--seconds", type=float, default=4, help="seconds of sweeping")
    parser.add_argument("--speed", type=float, default=400, help="pointer speed of the sweep, px/s")
    parser.add_argument("--idle", type=float, default=6, help="seconds of idle CPU measured")
    parser.add_argument("--settle", type=float, default=22, help="seconds left alone before that")
    parser.add_argument("--pieces", type=int, nargs="+", default=[48, 300, 1000])
    parser.add_argument("--sizes", nargs="+", default=["1320x860", "1920x1080"])
    parser.add_argument("--keep", metavar="DIR", help="keeps the table before the drag and each wrong capture as PNG")
    parser.add_argument("--chromium", action="store_true", help="also the working tree's page in Chromium --app")
    parser.add_argument("--bare", action="store_true",
                        help="also the working tree's page in the bare WebKitGTK host (1320x860 only)")
    parser.add_argument("--scale", type=int, default=1, help="desktop scale of every run (GDK_SCALE)")
    parser.add_argument("--tools", type=Path, default=BUNDLE.parent / "bench", help="where bare_host is")
    parser.add_argument("--variant", action="append", default=[], metavar="NAME=VAR=VALUE[+VAR=VALUE]",
                        help="also the working tree with environment variables set")
    parser.add_argument("--holders", type=int, default=0,
                        help="holders made before the drag, keeping half the pieces (pages that have them)")
    parser.add_argument("--selection", type=int, default=0,
                        help="pieces selected and dragged together (pages that have selections); the table fitted")
    args = parser.parse_args()

    base = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", args.base], check=True,
                          capture_output=True, text=True).stdout.strip()
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-drag-"))
    display = Display((1920 * args.scale, 1080 * args.scale))
    rows = []
    try:
        web_a, web_b = tmp / "web-a", tmp / "web-b"
        web_tree(args.base, web_a)
        web_tree(None, web_b)
        runners = [(f"A {base}", web_a, None, "app"), ("B tree", web_b, None, "app")]
        for variant in args.variant:
            name, settings = variant.split("=", 1)
            runners.append((f"B {name}", web_b, dict(v.split("=", 1) for v in settings.split("+")), "app"))
        if args.bare:
            # told what the app tells its page: software GL (the engine masks the renderer's name)
            web_bare = tmp / "web-bare"
            shutil.copytree(web_b, web_bare)
            index = web_bare / "index.html"
            index.write_text(index.read_text().replace(
                "<head>", "<head>\n<script>window.POMELYN_GL = { software: true };</script>", 1))
            runners.append(("bare host", web_bare, None, "bare"))
        if args.chromium:
            runners.append(("chromium", web_b, None, "chromium"))
        runs = 0
        for _ in range(args.rounds):
            for size in args.sizes:
                w, h = map(int, size.split("x"))
                # the first launch keeps the web view's own 1320x860; others keep a window size
                window = None if (w, h) == (1320, 860) else (w, h)
                for pieces in args.pieces:
                    for label, web, env, host in runners:
                        if host == "bare" and window:
                            continue
                        runs += 1
                        try:
                            r = one_run(tmp / f"run{runs}", web, pieces, window, display, args, env, host)
                        except (AssertionError, RuntimeError) as err:
                            # a run whose screen never showed the puzzle counts no frame
                            print(f"{label} {pieces}: {err}", flush=True)
                            continue
                        r.update(label=label, pieces=pieces, size=size, load=os.getloadavg()[0])
                        rows.append(r)
                        print(json.dumps(r), flush=True)
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)

    print()
    print(f"{'run':<13}{'pieces':>7}{'view':>10}{'ready':>7}{'fps':>6}{'right':>6}{'shown':>6}{'interval':>9}"
          f"{'CPU/frame':>10}{'/shown':>8}{'follow':>8}{'p90':>5}{'idle':>6}{'load':>6}")
    for r in rows:
        ready = f"{r['ready'] / 1000:>6.1f}s" if r.get("ready") is not None else f"{'-':>7}"
        print(f"{r['label']:<13}{r['count'] or r['pieces']:>7}{r['view']:>10}{ready}{r['fps']:>6.1f}{r['right']:>6.2f}"
              f"{r['shown']:>6.1f}{r['interval']:>7.0f}ms{r['cpu']:>7.0f} ms{r['cpu_shown']:>5.0f} ms"
              f"{r['follow']:>6.0f}px{r['follow90']:>5.0f}{r['idle']:>5.1f}%{r['load']:>6.1f}")
    print("\nagainst A, Chromium and the bare host (medians over rounds):")
    for size in args.sizes:
        for pieces in args.pieces:
            def pick(label, key):
                return statistics.median(r[key] for r in rows
                                         if r["label"] == label and r["size"] == size and r["pieces"] == pieces)
            a = runners[0][0]
            done = {r["label"] for r in rows if r["size"] == size and r["pieces"] == pieces}
            for label, *_ in runners[1:]:
                if label not in done:
                    continue
                line = f"  {pieces:>4} pieces {size:>9} {label:<13}: shown frames {pick(label, 'shown'):.1f} a second"
                if a in done:
                    line += (f"; against A: CPU per shown frame {pick(label, 'cpu_shown') / pick(a, 'cpu_shown'):.2f}x,"
                             f" shown frames {pick(label, 'shown') / max(0.01, pick(a, 'shown')):.2f}x")
                for other in ("chromium", "bare host"):
                    if other in done and other != label:
                        line += f"; {pick(label, 'shown') / max(0.01, pick(other, 'shown')):.2f}x {other}"
                print(line)

if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Dragging a piece on the game's table in the real app under Xvfb, A/B in one run.

For each size (48, 300 and 1000 pieces) and window (1320x860 and 1920x1080), runs the real game page
of two revisions with the same binary, interleaved: the base (default: the commit before HEAD)
and the working tree. In each run the page starts a puzzle on a built-in sample, the driver drags
a piece with real pointer input (XTest) across the table for a few seconds, then leaves the
puzzle on screen untouched. Reported per run:

- frame interval: median and 90th percentile between frames the table drew during the drag;
- CPU per frame: CPU time of the app's whole process tree during the drag / frames drawn;
- lag: how long after the pointer passed a point the dragged piece was drawn there (median);
- ready: from Start to the first frame that shows the new puzzle;
- draw: time the page spent in the table's draw call per frame (median), and how many frames
  drew the dragged group over the kept picture of the still pieces;
- moves: pointer moves that reached the page during the drag (the engine coalesces them while
  the page is busy);
- idle: CPU of the process tree with the puzzle on screen and nothing moving (from --settle
  seconds after the drop, when the clock has come to rest), % of one core.

    cmake --build build --target pomelyn web_assets
    POMELYN_BUNDLE=build/bundle bench/table_drag.py [--base REV] [--rounds N] [--seconds S]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from harness import BUNDLE, App, Bundle, Display, User, wait_for  # noqa: E402

SAMPLE = "sample:grove"  # 4:3, the shape of most photos
SPEED = 160  # pixels a second, left to right
STEP = 0.008  # seconds between pointer moves: a 125 Hz mouse
TICK = os.sysconf("SC_CLK_TCK")


def web_tree(rev, into):
    """The game page of `rev` (None: the working tree), with three.js and the fonts of the build."""
    if rev is None:
        shutil.copytree(ROOT / "web", into)
    else:
        into.mkdir(parents=True)
        archive = subprocess.run(["git", "-C", str(ROOT), "archive", rev, "web"], check=True, capture_output=True).stdout
        subprocess.run(["tar", "-x", "--strip-components=1", "-C", str(into)], input=archive, check=True)
    for extra in ("lib", "fonts"):
        shutil.copytree(BUNDLE / "share" / "pomelyn" / "web" / extra, into / extra)
    shutil.copy2(ROOT / "bench" / "pages" / "table_drag" / "bench_drag.js", into / "js" / "bench_drag.js")
    index = into / "index.html"
    index.write_text(index.read_text().replace(
        '<script type="module" src="js/main.js"></script>',
        '<script type="module" src="js/main.js"></script>\n<script type="module" src="js/bench_drag.js"></script>'))


def tree_cpu(app):
    """CPU seconds used so far by the app and every process below it, by process name."""
    by_name = {}
    for pid in [app.process.pid] + [pid for pid, _ in app.descendants()]:
        try:
            name, rest = Path(f"/proc/{pid}/stat").read_text().split(" (", 1)[1].rsplit(")", 1)
        except (OSError, ValueError):
            continue
        fields = rest.split()
        by_name[name] = by_name.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICK  # utime, stime
    return by_name


def cpu_since(app, before):
    """CPU seconds by process name used since `before` (a tree_cpu reading)."""
    now = tree_cpu(app)
    return {name: now[name] - before.get(name, 0) for name in now}


def drag(display, start, seconds):
    """Presses at `start` (screen), moves right at SPEED for `seconds`, lets go. Returns the
    wall-clock time of the first move."""
    t0 = None

    def send(x11, xtst, dpy):
        nonlocal t0
        xtst.XTestFakeMotionEvent(dpy, 0, start[0], start[1], 0)
        xtst.XTestFakeButtonEvent(dpy, 1, 1, 0)
        x11.XFlush(dpy)
        time.sleep(0.15)
        t0 = time.time()
        while True:
            t = time.time() - t0
            if t > seconds:
                break
            xtst.XTestFakeMotionEvent(dpy, 0, round(start[0] + SPEED * t), start[1], 0)
            x11.XFlush(dpy)
            time.sleep(STEP)
        xtst.XTestFakeButtonEvent(dpy, 1, 0, 0)

    display._xtest(send)
    return t0


def move(display, x, y):
    display._xtest(lambda x11, xtst, dpy: xtst.XTestFakeMotionEvent(dpy, 0, x, y, 0))


def one_run(tmp, web, pieces, window, display, seconds, idle_seconds, settle_seconds):
    bundle = Bundle(tmp / "bundle")
    shutil.copytree(web, bundle.web)
    shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
    user = User(tmp / "user")
    user.store.mkdir(parents=True)
    (user.store / "benchconfig").write_text(json.dumps({"pieces": pieces, "sample": SAMPLE}))
    if window:
        state = user.state / "Pomelyn"
        state.mkdir(parents=True)
        (state / "window.ini").write_text(f"[PomelynWindow]\nwidth={window[0]}\nheight={window[1]}\n"
                                          "maximized=false\nfullscreen=false\n")
    with App(bundle, user, display) as app:
        ready = json.loads(app.wait_store("benchready", timeout=240))
        # where the web view lies on the screen: a move to a known point, as the page saw it
        move(display, 700, 500)
        calib = json.loads(app.wait_store("benchcalib", timeout=20))
        ox, oy = 700 - calib["x"], 500 - calib["y"]
        grab = ready["grab"]
        cpu0 = tree_cpu(app)
        t0 = drag(display, (grab["x"] + ox, grab["y"] + oy), seconds)
        split = cpu_since(app, cpu0)
        cpu_drag = sum(split.values())
        result = json.loads(app.wait_store("benchdrag", timeout=60))
        if "error" in result:
            raise RuntimeError(result["error"])
        # the puzzle left alone: glides end, the save timer fires, the clock comes to rest
        time.sleep(settle_seconds)
        cpu1, w1 = tree_cpu(app), time.monotonic()
        time.sleep(idle_seconds)
        idle = sum(cpu_since(app, cpu1).values()) / (time.monotonic() - w1)
        app.quit()
    frames = result["frames"]
    intervals = [(b[0] - a[0]) for a, b in zip(frames, frames[1:])]
    # lag: the pointer was at client x = grab.x + SPEED * t after t0
    lags = [f[0] / 1000 - (t0 + (f[1] - grab["x"]) / SPEED) for f in frames]
    middle = lags[len(lags) // 5: len(lags) - len(lags) // 5] or lags
    drawn = max(1, result["drawn"])
    return {
        "view": f"{ready['width']}x{ready['height']}",
        "frames": drawn,
        "interval": statistics.median(intervals) if intervals else float("nan"),
        "p90": sorted(intervals)[int(len(intervals) * 0.9)] if intervals else float("nan"),
        "fps": drawn / seconds,
        "cpu": 1000 * cpu_drag / drawn,
        "split": {name: round(1000 * spent / drawn) for name, spent in split.items() if spent > 0},
        "lag": 1000 * statistics.median(middle) if middle else float("nan"),
        "idle": 100 * idle,
        "level": result.get("level"),
        "moves": result.get("moves"),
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
    parser.add_argument("--seconds", type=float, default=4)
    parser.add_argument("--idle", type=float, default=6, help="seconds of idle CPU measured")
    parser.add_argument("--settle", type=float, default=22, help="seconds left alone before that")
    parser.add_argument("--pieces", type=int, nargs="+", default=[48, 300, 1000])
    parser.add_argument("--sizes", nargs="+", default=["1320x860", "1920x1080"])
    args = parser.parse_args()

    base = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", args.base], check=True,
                          capture_output=True, text=True).stdout.strip()
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-drag-"))
    display = Display()
    rows = []
    try:
        webs = {f"A {base}": tmp / "web-a", "B tree": tmp / "web-b"}
        web_tree(args.base, webs[f"A {base}"])
        web_tree(None, webs["B tree"])
        runs = 0
        for _ in range(args.rounds):
            for size in args.sizes:
                w, h = map(int, size.split("x"))
                # the first launch keeps the web view's own 1320x860; others keep a window size
                window = None if (w, h) == (1320, 860) else (w, h)
                for pieces in args.pieces:
                    for label, web in webs.items():
                        runs += 1
                        r = one_run(tmp / f"run{runs}", web, pieces, window, display, args.seconds, args.idle, args.settle)
                        r.update(label=label, pieces=pieces, size=size, load=os.getloadavg()[0])
                        rows.append(r)
                        print(json.dumps(r), flush=True)
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)

    print()
    print(f"{'run':<11}{'pieces':>7}{'web view':>11}{'ready':>8}{'frames':>8}{'fps':>6}{'interval':>10}{'p90':>7}"
          f"{'CPU/frame':>11}{'lag':>8}{'idle':>7}{'load':>6}")
    for r in rows:
        ready = f"{r['ready'] / 1000:>7.1f}s" if r.get("ready") is not None else f"{'-':>8}"
        print(f"{r['label']:<11}{r['count'] or r['pieces']:>7}{r['view']:>11}{ready}{r['frames']:>8}{r['fps']:>6.1f}"
              f"{r['interval']:>8.0f}ms{r['p90']:>5.0f}ms{r['cpu']:>8.0f} ms{r['lag']:>6.0f}ms"
              f"{r['idle']:>6.1f}%{r['load']:>6.1f}")
    print("\nB/A (medians over rounds):")
    for size in args.sizes:
        for pieces in args.pieces:
            pick = lambda lab, key: statistics.median(
                r[key] for r in rows if r["label"].startswith(lab) and r["size"] == size and r["pieces"] == pieces)
            ready = ""
            if all(r.get("ready") for r in rows if r["size"] == size and r["pieces"] == pieces):
                ready = f"ready {pick('B', 'ready') / pick('A', 'ready'):.2f}x, "
            print(f"  {pieces:>4} pieces {size:>9}: {ready}CPU/frame {pick('B', 'cpu') / pick('A', 'cpu'):.2f}x, "
                  f"interval {pick('B', 'interval') / pick('A', 'interval'):.2f}x, "
                  f"lag {pick('B', 'lag') / pick('A', 'lag'):.2f}x, idle {pick('A', 'idle'):.1f}% -> {pick('B', 'idle'):.1f}%")


if __name__ == "__main__":
    main()

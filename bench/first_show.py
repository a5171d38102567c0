#!/usr/bin/env python3
"""What the player waits for, read on the X screen (Xvfb, software GL), interleaved in one run.

- home: from exec of the app to the first capture of the screen that shows the home screen as
  it finally rests, against the bare WebKitGTK host (bench/tools/bare_host) from exec to its
  minimal page (bench/pages/first_show_bare) on the screen the same way; with --base-bundle, an
  earlier commit's build (binary and page) as well, interleaved;
- picture: in a puzzle come to rest (and --rest seconds more), from a real press of P (xdotool)
  to the first capture that shows the picture as it finally rests; the first press of the puzzle and a later one (the third,
  after the second has hidden it again), for the game page of an earlier revision (A, --base)
  and of the working tree (B); the page's own times for each press (from the key's event to its
  handler, to the next animation frame and the one after) are printed from the page;
- floor: the engine's floor for P, timed the same way: the bare host with a page whose P only
  unhides a box like the game's picture box (bench/pages/first_show_key), with the engine's
  default painting and with painting on the CPU (as the app sets it on a software GL).

The screen is sampled every 8th pixel of every 8th row, about every 30 ms; two samples are the
same when no more than 1 % of their pixels differ by more than 40 in a channel. A capture takes
10 to 40 ms, so each figure is late by up to that much, on both sides alike.

    cmake --build build --target pomelyn web_assets bare_host
    POMELYN_BUNDLE=build/bundle bench/first_show.py [--rounds N] [--base REV] [--what home,picture,floor]
        [--base-bundle DIR]    # DIR: bin/pomelyn and share/pomelyn/web of an earlier build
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

import x11  # noqa: E402
from harness import BUNDLE, App, Bundle, Display, User  # noqa: E402
from table_drag import web_tree  # noqa: E402

PICTURE_KEY = ROOT / "bench" / "pages" / "first_show" / "picture_key.js"

RECT = (0, 0, 1320, 900)  # the window: the web view of 1320x860 and the menu bar above it
TOLERANCE = 40
SAME = 0.01
# The home screen rests this long before it counts as the last: the page's own markup is drawn
# early and can rest for seconds before the script fills it in.
HOME_REST = 8.0


def sample(data, width, height):
    """Every 8th pixel of every 8th row, as three bytes each."""
    out = bytearray()
    for y in range(0, height, 8):
        row = data[4 * width * y:4 * width * (y + 1)]
        out += bytes(b for px in zip(row[0::32], row[1::32], row[2::32]) for b in px)
    return bytes(out)


def same(a, b):
    if a == b:
        return True
    differ = sum(1 for i in range(0, len(a), 3)
                 if max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2])) > TOLERANCE)
    return differ <= SAME * len(a) / 3


# The rows (of the sample) where either host's page is: below the app's menu bar and above the
# foot of the bare host's window. Outside them a blank window is not one colour (the menu bar, the
# screen's black below a window), and an empty window of the bare host rests there for seconds.
PAGE_ROWS = (64 // 8, 840 // 8)


def drawn(s):
    """The page's area not one colour all over (a window or page not drawn yet)."""
    row = 3 * len(range(0, 4 * RECT[2], 32))
    s = s[PAGE_ROWS[0] * row:PAGE_ROWS[1] * row]
    first = s[:3]
    return sum(1 for i in range(0, len(s), 3) if max(abs(s[i + c] - first[c]) for c in range(3)) > TOLERANCE) > len(s) / 100


def watch_until_rest(connection, start, rest=3.0, limit=90.0):
    """Samples of the screen from now until it has shown the same drawn picture for `rest` s:
    seconds from `start` to the first sample from which every later one is that picture."""
    samples = []
    while True:
        t0 = time.time()
        s = sample(connection.grab(*RECT), RECT[2], RECT[3])
        samples.append(((t0 + time.time()) / 2, s))
        if time.time() - start > limit:
            raise RuntimeError("the screen did not come to rest")
        k = len(samples) - 1
        while k > 0 and same(samples[k - 1][1], s):
            k -= 1
        if drawn(s) and samples[-1][0] - samples[k][0] >= rest:
            return samples[k][0] - start, s
        time.sleep(0.02)


def home_app(tmp, display, connection, built=BUNDLE):
    """`built`: the bundle whose binary and page are run (another commit's build for an A/B)."""
    user = User(tmp / "user")
    bundle = Bundle(tmp / "bundle")
    shutil.copy2(built / "bin" / "pomelyn", bundle.binary)
    shutil.copytree(built / "share" / "pomelyn" / "web", bundle.web)
    shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
    start = time.time()
    app = App(bundle, user, display)
    try:
        shown, _ = watch_until_rest(connection, start, rest=HOME_REST)
    finally:
        app.quit()
        app.__exit__()
    return shown


def home_bare(tmp, display, connection, tools):
    user = User(tmp / "user")
    start = time.time()
    process = subprocess.Popen([str(tools / "bare_host"), str(ROOT / "bench" / "pages" / "first_show_bare")],
                               env=user.env(display), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown, _ = watch_until_rest(connection, start, rest=HOME_REST)
    finally:
        process.kill()
        process.wait()
    return shown


def presses(display, connection, key):
    """Seconds from a real press of `key` to the screen at rest, for the first press and the third."""
    xdo = lambda *a: subprocess.run(["xdotool", *map(str, a)], env={"DISPLAY": display.display}, check=True)
    xdo("mousemove", 660, 880)  # over the window (keys go where the pointer is), off the pieces
    times = []
    for _ in range(3):
        start = time.time()
        xdo("key", key)
        shown, _ = watch_until_rest(connection, start, rest=1.5)
        times.append(shown)
    return times[0], times[2]


def floor_bare(tmp, display, connection, tools, cpu):
    """The engine's floor for P: the bare host with a page whose P only unhides a box like the
    game's picture box (bench/pages/first_show_key), timed as P is in the game; `cpu`: the engine
    told to paint on the CPU, as the app tells it on a software GL."""
    user = User(tmp / "user")
    env = user.env(display)
    if cpu:
        env["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "1"
    process = subprocess.Popen([str(tools / "bare_host"), str(ROOT / "bench" / "pages" / "first_show_key")],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        watch_until_rest(connection, time.time(), rest=3.0)
        return presses(display, connection, "p")
    finally:
        process.kill()
        process.wait()


def picture(tmp, web, display, connection, pieces, rest, key="p"):
    bundle = Bundle(tmp / "bundle")
    shutil.copytree(web, bundle.web)
    shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
    user = User(tmp / "user")
    user.store.mkdir(parents=True)
    (user.store / "pictureconfig").write_text(json.dumps({"pieces": pieces, "restMs": round(1000 * rest)}))
    app = App(bundle, user, display)
    try:
        ready = json.loads(app.wait_store("pictureready", timeout=240))
        if "error" in ready:
            raise RuntimeError(ready["error"])
        times = presses(display, connection, key)
        print(f"  in the page (ms from each press's handler): {app.user.read('picturemarks')}", flush=True)
        return times
    finally:
        app.quit()
        app.__exit__()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--base", default="HEAD~1", help="revision of the game page compared for the picture")
    parser.add_argument("--pieces", type=int, default=300)
    parser.add_argument("--what", default="home,picture,floor",
                        help="home, picture (P, A and B), floor (the bare host's P)")
    parser.add_argument("--rest", type=float, default=0,
                        help="seconds between the puzzle coming to rest and the first press of P")
    parser.add_argument("--tools", type=Path, default=BUNDLE.parent / "bench", help="where bare_host is")
    parser.add_argument("--base-bundle", type=Path,
                        help="a build of an earlier commit (its bin/pomelyn and share/pomelyn/web): its home screen "
                             "is measured as well, interleaved")
    args = parser.parse_args()
    what = args.what.split(",")
    base = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", args.base], check=True,
                          capture_output=True, text=True).stdout.strip()
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-first-"))
    display = Display()
    connection = x11.Connection(display.display)
    home = {"app": [], "bare host": []}
    if args.base_bundle:
        home["app A"] = []
    pic = {f"A {base}": [], "B tree": [], "bare host's floor": [], "bare host's floor, CPU painting": []}
    loads = [os.getloadavg()[0]]
    try:
        if "picture" in what:
            web_tree(args.base, tmp / "web-a", PICTURE_KEY)
            web_tree(None, tmp / "web-b", PICTURE_KEY)
        runs = 0
        for r in range(args.rounds):
            if "home" in what:
                # which goes first alternates from round to round
                labels = list(home)
                for label in (labels if r % 2 == 0 else labels[::-1]):
                    runs += 1
                    run = tmp / f"run{runs}"
                    if label == "bare host":
                        t = home_bare(run, display, connection, args.tools)
                    else:
                        t = home_app(run, display, connection, args.base_bundle if label == "app A" else BUNDLE)
                    home[label].append(t)
                    print(f"home {label}: {t:.2f} s (load {os.getloadavg()[0]:.1f})", flush=True)
            jobs = []
            if "floor" in what:
                jobs += [("bare host's floor", None, False), ("bare host's floor, CPU painting", None, True)]
            if "picture" in what:
                jobs += [(f"A {base}", tmp / "web-a", "p"), ("B tree", tmp / "web-b", "p")]
            for label, web, key in (jobs if r % 2 == 0 else jobs[::-1]):
                runs += 1
                if web is None:
                    first, later = floor_bare(tmp / f"run{runs}", display, connection, args.tools, key)
                else:
                    first, later = picture(tmp / f"run{runs}", web, display, connection, args.pieces, args.rest, key)
                pic[label].append((first, later))
                print(f"{label}: first press {1000 * first:.0f} ms, third {1000 * later:.0f} ms "
                      f"(load {os.getloadavg()[0]:.1f})", flush=True)
            loads.append(os.getloadavg()[0])
    finally:
        connection.close()
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"\nmedians of {args.rounds} rounds, load average {min(loads):.1f} to {max(loads):.1f}")
    if home["app"]:
        a, b = statistics.median(home["app"]), statistics.median(home["bare host"])
        print(f"home screen: app {a:.2f} s, bare host's minimal page {b:.2f} s: {a / b:.2f}x")
        if home.get("app A"):
            base_time = statistics.median(home["app A"])
            print(f"home screen, app A ({args.base_bundle}): {base_time:.2f} s: {base_time / b:.2f}x; B ÷ A {a / base_time:.2f}x")
    floors = {name: pic[name] for name in ("bare host's floor", "bare host's floor, CPU painting") if pic[name]}
    for label, rows in pic.items():
        if rows:
            first = statistics.median(f for f, _ in rows)
            later = statistics.median(s for _, s in rows)
            ratio = ""
            if not label.startswith("bare host's floor"):
                for name, floor in floors.items():
                    f0 = statistics.median(f for f, _ in floor)
                    f2 = statistics.median(s for _, s in floor)
                    short = name.removeprefix("bare host's ")
                    ratio += f"; ÷ {short}: {first / f0:.2f}x, {later / f2:.2f}x"
            print(f"key to screen, {label}: first press {1000 * first:.0f} ms, third press {1000 * later:.0f} ms{ratio}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Two builds of the app side by side on the store benchmark's page, alternating, in one run.

    bench/tools/store_ab.py BUNDLE_A BUNDLE_B [--rounds 6] [--starts 4]

BUNDLE_A and BUNDLE_B are bundles as the build makes them (build/bundle, copied aside for the
other commit). First the starts: each binary started in turn on a store of 100,000 entries and
on one of 100 (store_bench.py's `started`), the order swapped from one pair to the next. Then
both apps run at once, each with a store of 100,000 entries and its own display, and take turns
at the page's "tidy" round (sets one at a time and bursts of 100 sets); a durable replacement
(replace_floor) is timed after each pair of rounds. Prints medians and the ratio B / A round by
round, with the load average.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "bench"))

from harness import App, Bundle, Display, User  # noqa: E402
import store_bench  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--starts", type=int, default=4)
    parser.add_argument("--tools", default=str(ROOT / "build" / "bench"))
    args = parser.parse_args()
    med = statistics.median
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-ab-"))
    load0 = os.getloadavg()
    displays = {}
    try:
        bundles = {}
        for v, path in (("A", args.a), ("B", args.b)):
            bundles[v] = Bundle(tmp / f"bundle{v}", "store", pages=ROOT / "bench" / "pages",
                                files={"web/store.js": (ROOT / "web" / "js" / "store.js").read_bytes()})
            shutil.copy2(Path(path) / "bin" / "pomelyn", bundles[v].binary)
            displays[v] = Display()
        starts = {(v, c): [] for v in "AB" for c in (100, 100000)}
        users = {100: User(tmp / "small"), 100000: User(tmp / "big")}
        for count, user in users.items():
            store_bench.make_store(user, count)
        for i in range(args.starts):
            for count in (100000, 100) if i % 2 == 0 else (100, 100000):
                for v in "AB" if i % 2 == 0 else "BA":
                    starts[(v, count)].append(store_bench.started(bundles[v], users[count], displays[v]))

        apps, rounds, floors = {}, {"A": [], "B": []}, []
        for v in "AB":
            user = User(tmp / f"user{v}")
            store_bench.make_store(user, 100000)
            apps[v] = App(bundles[v], user, displays[v]).__enter__()
            apps[v].wait_store("loaded", timeout=300)
        try:
            for r in range(args.rounds):
                for v in "AB" if r % 2 == 0 else "BA":
                    apps[v].action("menuCmd", "tidy")
                    rounds[v].append(apps[v].wait_json(f"round{r}", timeout=600))
                floors.append(store_bench.replace_floor(args.tools, tmp / "floor"))
        finally:
            for app in apps.values():
                app.quit()
                app.__exit__(None, None, None)
    finally:
        for display in displays.values():
            display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    load1 = os.getloadavg()

    print(f"load average {load0[0]:.1f} before, {load1[0]:.1f} after")
    for v in "AB":
        small, big = med(starts[(v, 100)]), med(starts[(v, 100000)])
        print(f"{v} start: 100 entries {small:.0f} ms {[round(t) for t in starts[(v, 100)]]}, "
              f"100,000 {big:.0f} ms {[round(t) for t in starts[(v, 100000)]]}: {big / small:.2f}")
    replace = [f["renameSynced"] for f in floors]
    print(f"durable replacement: median {med(replace):.0f} µs ({' '.join(f'{t:.0f}' for t in replace)})")
    for v in "AB":
        rs = rounds[v]
        print(f"{v} round: bare {med(r['bareUs'] for r in rs):.0f} µs, set {med(r['setUs'] for r in rs):.0f} µs, "
              f"100 sets at once {med(r['burstMs'] for r in rs):.1f} ms, 100 bare at once "
              f"{med(r['burstBareMs'] for r in rs):.1f} ms")
    for key in ("setUs", "burstMs"):
        ratios = [b[key] / a[key] for a, b in zip(rounds["A"], rounds["B"])]
        print(f"B / A {key}: median {med(ratios):.2f} ({' '.join(f'{x:.2f}' for x in ratios)})")


if __name__ == "__main__":
    main()

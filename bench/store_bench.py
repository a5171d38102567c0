#!/usr/bin/env python3
"""Store costs in the real binary under Xvfb, against floors measured in the same run.

Rounds alternate between the disk and the page. The driver first measures the disk that holds
the store (in the store's own folder): an fsync of a rewritten 100-byte file, and a whole
durable replacement (new file, write, fsync, close, rename). Then the page times 400 bare
round trips (a "haptic" message, no disk), 400 sets of 100 bytes and 400 gets, one at a time.
Last, the main_loop_probe calls the app over D-Bus every 2 ms (answered on its main thread),
first idle, then while the page stores one 50 MB value; the longest answer is the main loop's
longest stall. The value is stored the game's way (web/js/store.js, which sends a long value in
parts) and, for comparison, in one message. Each round ends with the engine's floor for the one
message: the bare host (bench/tools/bare_host) gets the same 50 MB text in one message, reads it
as UTF-8 and reports the longest wait of its main loop (a 2 ms timer's lateness).

    cmake --build build --target pomelyn web_assets main_loop_probe bare_host
    POMELYN_BUNDLE=build/bundle bench/store_bench.py [--rounds 7] [--big-rounds 3]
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

from harness import APP_ID, APP_PATH, App, Bundle, Display, User, wait_for  # noqa: E402


def disk_floor(folder, n=200):
    """Median µs of an fsync of a rewritten small file, and of a durable replacement."""
    target = folder / "floor-target"
    fd = os.open(target, os.O_WRONLY | os.O_CREAT, 0o600)
    fsyncs = []
    for _ in range(n):
        start = time.perf_counter_ns()
        os.pwrite(fd, b"v" * 100, 0)
        os.fsync(fd)
        fsyncs.append((time.perf_counter_ns() - start) / 1000)
    os.close(fd)
    replaces = []
    for i in range(n):
        temp = folder / f"floor-temp-{i}"
        start = time.perf_counter_ns()
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, b"v" * 100)
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, target)
        replaces.append((time.perf_counter_ns() - start) / 1000)
    target.unlink()
    return statistics.median(fsyncs), statistics.median(replaces)


def probe_stats(lines, start_us=None, end_us=None):
    samples = [tuple(map(int, line.split())) for line in lines if line.strip()]
    window = [took for at, took in samples
              if (start_us is None or at + took >= start_us) and (end_us is None or at <= end_us)]
    return {"n": len(window), "maxMs": max(window) / 1000, "medianMs": statistics.median(window) / 1000}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--big-rounds", type=int, default=3)
    parser.add_argument("--tools", default=str(ROOT / "build" / "bench"),
                        help="the folder of main_loop_probe and bare_host")
    args = parser.parse_args()

    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-bench-"))
    display = Display()
    rows, floors, bigs, ones, bare_stalls = [], [], [], [], []
    try:
        bundle = Bundle(tmp / "bundle", "store", pages=ROOT / "bench" / "pages",
                        files={"web/store.js": (ROOT / "web" / "js" / "store.js").read_bytes()})
        user = User(tmp / "user")
        with App(bundle, user, display) as app:
            app.wait_store("loaded", timeout=120)
            for i in range(args.rounds):
                floors.append(disk_floor(user.store))
                app.action("menuCmd", "tidy")
                rows.append(app.wait_json(f"round{i}", timeout=300))

            env = user.env(display)
            probe_tool = str(Path(args.tools) / "main_loop_probe")
            idle = subprocess.run([probe_tool, APP_ID, APP_PATH, "2"], env=env,
                                  capture_output=True, text=True, check=True).stdout.splitlines()
            bare_web = tmp / "bare"
            bare_web.mkdir()
            shutil.copy2(ROOT / "bench" / "pages" / "store_bare" / "index.html", bare_web)
            def stored_big(word, key):
                """The page's report of one 50 MB set, and the main loop's stalls meanwhile."""
                probe = subprocess.Popen([probe_tool, APP_ID, APP_PATH, "120"], env=env,
                                         stdout=subprocess.PIPE, text=True)
                time.sleep(0.5)
                started = time.monotonic_ns() // 1000
                app.action("menuCmd", word)
                big = app.wait_json(key, timeout=120)
                ended = time.monotonic_ns() // 1000
                time.sleep(0.3)
                probe.terminate()
                return big, probe_stats(probe.communicate()[0].splitlines(), started, ended)

            for i in range(args.big_rounds):
                bigs.append(stored_big("hint", f"big{i}"))
                ones.append(stored_big("ghost", f"one{i}"))
                bare = subprocess.run([str(Path(args.tools) / "bare_host"), str(bare_web)], env=env,
                                      capture_output=True, text=True, timeout=120)
                bare_stalls.append(json.loads(bare.stdout.strip().splitlines()[-1])["stallMs"])
            app.quit()
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)

    med = lambda key: statistics.median(r[key] for r in rows)  # noqa: E731
    fsync = statistics.median(f[0] for f in floors)
    replace = statistics.median(f[1] for f in floors)
    bare, set_, get = med("bareUs"), med("setUs"), med("getUs")
    print(f"load average {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f}; "
          f"medians of {args.rounds} rounds, µs per operation")
    print("round  bare    set    get   fsync  replace")
    for i, (r, f) in enumerate(zip(rows, floors)):
        print(f"{i:>5} {r['bareUs']:>5.0f} {r['setUs']:>6.0f} {r['getUs']:>6.0f} {f[0]:>7.0f} {f[1]:>8.0f}")
    print(f"set / (bare + fsync)   = {set_:.0f} / ({bare:.0f} + {fsync:.0f}) = {set_ / (bare + fsync):.2f}")
    print(f"set / (bare + replace) = {set_:.0f} / ({bare:.0f} + {replace:.0f}) = {set_ / (bare + replace):.2f}")
    print(f"get / bare             = {get:.0f} / {bare:.0f} = {get / bare:.2f}")
    idle_stats = probe_stats(idle)
    print(f"main loop idle: longest answer {idle_stats['maxMs']:.1f} ms, median "
          f"{idle_stats['medianMs']:.2f} ms ({idle_stats['n']} calls)")
    if not bigs:
        return
    print("a 50 MB value stored: until its reply, and the longest main-loop stall meanwhile, in the")
    print("app the game's way (in parts) and in one message, and the bare host's for one message")
    for (big, stats), (one, one_stats), bare in zip(bigs, ones, bare_stalls):
        print(f"  parts {big['ms']:>6.0f} ms (reply {big['reply']}) {stats['maxMs']:>7.1f} ms"
              f"   one message {one['ms']:>6.0f} ms (reply {one['reply']}) {one_stats['maxMs']:>7.1f} ms"
              f"   bare host {bare:>7.1f} ms")
    stall = lambda runs: statistics.median(stats["maxMs"] for _, stats in runs)  # noqa: E731
    bare_stall = statistics.median(bare_stalls)
    print(f"longest stall (medians): in parts {stall(bigs):.1f} ms (target 20 ms); one message "
          f"{stall(ones):.0f} ms, bare host {bare_stall:.0f} ms: {stall(ones) / bare_stall:.2f}")


if __name__ == "__main__":
    main()

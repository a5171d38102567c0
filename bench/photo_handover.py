#!/usr/bin/env python3
"""Photos handed to the page, measured on the real binary under Xvfb.

    photo_handover.py [--what decode,memory,stall] [--rounds N] [LABEL=BUNDLE ...]

Each LABEL=BUNDLE is a built bundle (e.g. build/bundle); several are measured interleaved in one
run, for A/B comparisons. The bench tools (bare_host, make_photo) come from the first bundle's
build folder (build/bench) unless --tools says otherwise.

decode  A 24 MB JPEG opened with the app, from the page's "ready" to the decoded picture at the
        size the game needs, against <img src> of the same file over the scheme in the same page
        (half the launches decode the <img> first, half after); from exec to the decoded
        picture, against a bare WebKitGTK host decoding <img src> of the same file; and opened
        in a running app (the exec of `pomelyn FILE`, the page ready and settled) to decoded,
        against the bare host's <img src> once its start has settled, with the parts of that
        time (the command's own run; handed to the page; decoded in the page) and, as floors,
        libvips's own commands doing the intake's work on the same file.
memory  1000 photos of 1 MB handed to a running instance (ten later launches of 100 files each):
        the app's resident size before and after the page has read them all.
stall   The longest wait of the app's main loop, idle and while a 24 MB photo is handed over
        (one launch per round), measured two ways: the lateness of a 2 ms GLib timer inside the
        app (loop_lateness, loaded with LD_PRELOAD), and the latency of a D-Bus call to it
        (org.gtk.Actions.List, every 2 ms), which adds the bus and the caller; for the longest
        calls, how long the main thread ran and how long it waited for a CPU. Each round ends
        with the engine's floor: the bare host, with the photo already in memory, decodes it
        with <img src> and draws it at the game's size, and reports its main loop's longest
        wait (a 2 ms timer's lateness) meanwhile.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from harness import APP_ID, APP_PATH, App, Display, User, memory, wait_for  # noqa: E402

PAGES = ROOT / "bench" / "pages"


def load():
    return os.getloadavg()[0]


def median(values):
    return statistics.median(values) if values else float("nan")


class Bench:
    def __init__(self, tmp, display, bundles, tools):
        self.tmp, self.display, self.bundles, self.tools = tmp, display, bundles, tools
        self.photos = tmp / "photos"
        self.photos.mkdir()
        self.big = self.photos / "big.jpg"
        subprocess.run([str(tools / "make_photo"), str(self.big), "6000", "4500", "97"], check=True)
        self.runs = 0

    def bundle(self, label, config):
        """A copy of the bundle whose web folder is the game's, with the bench page as its start
        page and the 24 MB photo beside it as photo.jpg."""
        self.runs += 1
        root = self.tmp / f"bundle-{self.runs}"
        source = self.bundles[label]
        (root / "bin").mkdir(parents=True)
        shutil.copy2(source / "bin" / "pomelyn", root / "bin" / "pomelyn")
        share = root / "share" / "pomelyn"
        shutil.copytree(source / "share" / "pomelyn", share)
        for name in ("index.html", "report.js"):
            shutil.copy2(PAGES / "photo" / name, share / "web" / name)
        (share / "web" / "bench.json").write_text(json.dumps(config))
        os.link(self.big, share / "web" / "photo.jpg")
        return type("B", (), {"binary": root / "bin" / "pomelyn"})

    def launch(self, label, config, *args, env=None):
        user = User(self.tmp / f"user-{self.runs + 1}")
        return App(self.bundle(label, config), user, self.display, args, env=env), user

    def hand_over(self, app, user, paths):
        subprocess.run([str(app.process.args[0]), *map(str, paths)], env=user.env(self.display),
                       check=True, capture_output=True, timeout=120)

    def decode(self, rounds):
        rows = {label: [] for label in self.bundles}
        handovers = {label: [] for label in self.bundles}
        floors = {}
        bare = []
        bare_web = self.tmp / "bare"
        bare_web.mkdir()
        shutil.copy2(PAGES / "photo_bare" / "index.html", bare_web)
        os.link(self.big, bare_web / "photo.jpg")
        for r in range(rounds):
            for label in self.bundles:
                for order in ("game-first", "img-first"):
                    started = time.time()
                    app, user = self.launch(label, {"mode": "decode", "order": order}, self.big)
                    with app:
                        result = app.wait_json("bench", timeout=120)
                        app.quit()
                    if "error" in result:
                        sys.exit(f"{label}: the page failed: {result['error']}")
                    result["execMs"] = result["decodedEpochMs"] - started * 1000
                    rows[label].append(result)
                handovers[label].append(self.opened_running(label))
            user = User(self.tmp / f"bare-user-{r}")
            started = time.time()
            run = subprocess.run([str(self.tools / "bare_host"), str(bare_web)],
                                 env=user.env(self.display), capture_output=True, text=True,
                                 timeout=120)
            result = json.loads(run.stdout.strip().splitlines()[-1])
            result["execMs"] = result["decodedEpochMs"] - started * 1000
            bare.append(result)
            for name, command in self.floors():
                started = time.monotonic()
                subprocess.run(command, check=True, capture_output=True)
                floors.setdefault(name, []).append((time.monotonic() - started) * 1000)
        print(f"\nPhoto of {self.big.stat().st_size / 1e6:.1f} MB, {rounds} rounds, medians (ms)")
        print(f"{'':<12}{'path':>6}{'ready→decoded':>15}{'<img src>':>11}{'ratio':>7}"
              f"{'exec→decoded':>14}{'÷ bare':>8}")
        bare_exec = median([b["execMs"] for b in bare])
        for label, results in rows.items():
            game = median([x["gameMs"] for x in results])
            img = median([x["img"]["ms"] for x in results])
            execs = median([x["execMs"] for x in results if x["order"] == "game-first"])
            paths = ",".join(sorted({x["path"] for x in results}))
            print(f"{label:<12}{paths:>6}{game:>15.0f}{img:>11.0f}{game / img:>7.2f}"
                  f"{execs:>14.0f}{execs / bare_exec:>8.2f}")
        print(f"{'bare host':<12}{'img':>6}{'':>15}{median([b['imgMs'] for b in bare]):>11.0f}"
              f"{'':>7}{bare_exec:>14.0f}")
        settled = [b["settledImgMs"] for b in bare]
        print(f"\nOpened in a running app (exec of `pomelyn FILE`) → decoded, against the bare"
              f" host's <img src> once its start has settled ({median(settled):.0f} ms: "
              + " ".join(f"{t:.0f}" for t in settled) + ")")
        for label, runs in handovers.items():
            times = [r["ms"] for r in runs]
            print(f"{label:<12} {median(times):.0f} ms, {median(times) / median(settled):.2f} × ("
                  + " ".join(f"{t:.0f}" for t in times) + "); the command ran"
                  f" {median([r['commandMs'] for r in runs]):.0f} ms, exec → handed to the page"
                  f" {median([r['handedMs'] for r in runs]):.0f} ms, handed → decoded in the page"
                  f" {median([r['pageMs'] for r in runs]):.0f} ms")
        for name, times in floors.items():
            print(f"{name}: {median(times):.0f} ms, {median(times) / median(settled):.2f} × ("
                  + " ".join(f"{t:.0f}" for t in times) + ")")
        for label, results in rows.items():
            print(f"  {label} ready→decoded: " + " ".join(f"{x['gameMs']:.0f}" for x in results)
                  + " | <img>: " + " ".join(f"{x['img']['ms']:.0f}" for x in results))

    def floors(self):
        """Commands that do a part of the intake's work on the same file, from exec to exit: the
        least any JPEG decoder must do (every coefficient read, decoded at 1/8 scale), the
        decode at 1/2 scale the intake uses, and the intake's whole work (libvips's command)."""
        out = self.tmp / "floor"
        return [
            ("vips jpegload --shrink 8 (every coefficient read)",
             ["vips", "jpegload", str(self.big), f"{out}.v", "--shrink", "8"]),
            ("vips jpegload --shrink 2 (the intake's decode)",
             ["vips", "jpegload", str(self.big), f"{out}.v", "--shrink", "2"]),
            ("vips thumbnail to a 2048 px JPEG (the intake's work)",
             ["vips", "thumbnail", str(self.big), f"{out}.jpg[Q=90,strip]", "2048", "--height",
              "2048", "--size", "down"]),
        ]

    def opened_running(self, label):
        """ms from the exec of `pomelyn FILE` handing the 24 MB photo to the running app, its
        page ready and settled, to the picture decoded in the page at the game's size."""
        app, user = self.launch(label, {"mode": "decode", "order": "game-only"})
        with app:
            wait_for(lambda: user.read("ready") == "true" or not app.alive(), 60, what="ready")
            time.sleep(1.5)
            started = time.time()
            self.hand_over(app, user, [self.big])
            command_ms = (time.time() - started) * 1000
            result = app.wait_json("bench", timeout=120)
            app.quit()
        if "error" in result:
            sys.exit(f"{label}: the page failed: {result['error']}")
        return {"ms": result["decodedEpochMs"] - started * 1000, "commandMs": command_ms,
                "handedMs": result["handedEpochMs"] - started * 1000,
                "pageMs": result["decodedEpochMs"] - result["handedEpochMs"]}

    def memory(self, count=1000, batch=100):
        one = self.photos / "one.jpg"
        if not one.exists():
            subprocess.run([str(self.tools / "make_photo"), str(one), "1400", "1000", "95"],
                           check=True)
        paths = []
        for i in range(count):
            path = self.photos / f"m{i:04}.jpg"
            if not path.exists():
                os.link(one, path)
            paths.append(path)
        print(f"\n{count} photos of {one.stat().st_size / 1e6:.2f} MB handed to a running instance")
        for label in self.bundles:
            app, user = self.launch(label, {"mode": "count"})
            with app:
                wait_for(lambda: user.read("ready") == "true" or not app.alive(), 60, what="ready")
                time.sleep(2)
                before = memory(app.process.pid)
                started = time.monotonic()
                for i in range(0, count, batch):
                    self.hand_over(app, user, paths[i:i + batch])
                app.wait_store("count", timeout=900, predicate=lambda v: int(v) >= count)
                took = time.monotonic() - started
                time.sleep(2)
                after = memory(app.process.pid)
                app.quit()
            print(f"{label:<12} resident {before['VmRSS'] / 2**20:.0f} → {after['VmRSS'] / 2**20:.0f}"
                  f" MiB (growth {(after['VmRSS'] - before['VmRSS']) / 2**20:+.1f} MiB, peak"
                  f" {after['VmHWM'] / 2**20:.0f} MiB), {took:.1f} s")

    def stall(self, rounds):
        print("\nMain loop: a 2 ms timer's lateness in the app, and D-Bus call latency (ms), idle"
              " and while a 24 MB photo is handed over; for the longest calls, how much of them"
              " the app's main thread ran and how much it waited for a CPU")
        worst = {label: [] for label in self.bundles}
        bare_web = self.tmp / "bare-stall"
        bare_web.mkdir(exist_ok=True)
        shutil.copy2(PAGES / "photo_bare_stall" / "index.html", bare_web)
        if not (bare_web / "photo.jpg").exists():
            os.link(self.big, bare_web / "photo.jpg")
        bare = []
        for round_, label in enumerate(label for _ in range(rounds) for label in self.bundles):
            late_file = self.tmp / f"lateness-{self.runs + 1}.txt"
            env = {"LD_PRELOAD": str(self.tools / "libloop_lateness.so"),
                   "LOOP_LATENESS_OUT": str(late_file)}
            app, user = self.launch(label, {"mode": "decode", "order": "game-only"}, env=env)
            with app:
                wait_for(lambda: user.read("ready") == "true" or not app.alive(), 60, what="ready")
                probe = Probe(self.tools, user, self.display)
                sched = SchedStat(app.process.pid)
                time.sleep(1)  # the first calls find the name on the bus
                idle_start = time.monotonic()
                time.sleep(3)
                idle_end = time.monotonic()
                self.hand_over(app, user, [self.big])
                app.wait_json("bench", timeout=120)
                busy_end = time.monotonic()
                time.sleep(0.5)
                probe.stop()
                sched.stop()
                app.quit()
            late = [tuple(int(x) / 1e3 for x in line.split())
                    for line in late_file.read_text().splitlines()]
            late_idle = [ms for at, ms in late if idle_start * 1e3 <= at < idle_end * 1e3]
            late_busy = [ms for at, ms in late if idle_end * 1e3 <= at <= busy_end * 1e3 + 10]
            worst[label].append(max(late_busy))
            print(f"{label:<12} timer lateness, idle: max {max(late_idle):.1f} ms, median"
                  f" {median(late_idle):.2f} ({len(late_idle)}) | hand-over: max"
                  f" {max(late_busy):.1f} ms, median {median(late_busy):.2f} ({len(late_busy)})")
            idle = [lat for t, lat in probe.samples if idle_start <= t < idle_end]
            busy = [(t, lat) for t, lat in probe.samples if t >= idle_end]
            print(f"{'':<12} D-Bus call, idle: max {max(idle):.1f}, median {median(idle):.2f}"
                  f" ({len(idle)} calls) | hand-over: max {max(lat for _, lat in busy):.1f},"
                  f" median {median([lat for _, lat in busy]):.2f} ({len(busy)} calls)")
            longest = sorted(busy, key=lambda s: -s[1])[:5]
            print(f"{'':<12} longest: " + ", ".join(
                "{:.0f} (ran {:.0f}, waited {:.0f})".format(lat, *sched.between(t, t + lat / 1000))
                for t, lat in longest))
            if (round_ + 1) % len(self.bundles) == 0:
                run = subprocess.run([str(self.tools / "bare_host"), str(bare_web), "photo.jpg"],
                                     env=User(self.tmp / f"bare-stall-{round_}").env(self.display),
                                     capture_output=True, text=True, timeout=120)
                bare.append(json.loads(run.stdout.strip().splitlines()[-1])["stallMs"])
                print(f"{'bare host':<12} timer lateness while it decodes the photo: max"
                      f" {bare[-1]:.1f} ms")
        print(f"{'bare host':<12} longest timer lateness while decoding, median of {len(bare)} runs:"
              f" {median(bare):.1f} ms (" + ", ".join(f"{m:.1f}" for m in bare) + ")")
        for label, maxima in worst.items():
            print(f"{label:<12} longest timer lateness during a hand-over, median of {rounds} runs:"
                  f" {median(maxima):.1f} ms (" + ", ".join(f"{m:.1f}" for m in maxima) + "), "
                  f"{median(maxima) / median(bare):.2f} × the bare host")


class SchedStat:
    """The main thread's time on a CPU and waiting for one (/proc/PID/task/PID/schedstat),
    sampled every 2 ms; between(t0, t1) gives both, in ms, over that span of the monotonic
    clock."""

    def __init__(self, pid):
        self.path = Path(f"/proc/{pid}/task/{pid}/schedstat")
        self.samples = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            try:
                ran, waited, _ = map(int, self.path.read_text().split())
            except (OSError, ValueError):
                return
            self.samples.append((time.monotonic(), ran / 1e6, waited / 1e6))
            time.sleep(0.002)

    def stop(self):
        self.done.set()
        self.thread.join()

    def between(self, t0, t1):
        def at(t):
            return min(self.samples, key=lambda s: abs(s[0] - t))
        (_, ran0, waited0), (_, ran1, waited1) = at(t0), at(t1)
        return ran1 - ran0, waited1 - waited0


class Probe:
    """main_loop_probe (the store benchmark's tool) against the app: org.gtk.Actions.List, which
    GApplication answers from its main loop, every 2 ms; samples are (start, latency in ms) on
    the monotonic clock."""

    def __init__(self, tools, user, display):
        self.process = subprocess.Popen(
            [str(tools / "main_loop_probe"), APP_ID, APP_PATH, "600"], env=user.env(display),
            stdout=subprocess.PIPE, text=True)
        self.samples = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            start, took = map(int, line.split())
            self.samples.append((start / 1e6, took / 1000))

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.reader.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("bundles", nargs="*", default=[f"this={ROOT / 'build' / 'bundle'}"])
    parser.add_argument("--what", default="decode,memory,stall")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tools", type=Path)
    options = parser.parse_args()
    bundles = {}
    for entry in options.bundles:
        label, _, path = entry.rpartition("=")
        bundles[label or Path(path).parent.name] = Path(path).resolve()
    tools = options.tools or next(iter(bundles.values())).parent / "bench"
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-bench-"))
    display = Display()
    try:
        print(f"load average at start: {load():.2f}")
        bench = Bench(tmp, display, bundles, tools)
        for what in options.what.split(","):
            getattr(bench, what)(**({"rounds": options.rounds} if what != "memory" else {}))
        print(f"\nload average at end: {load():.2f}")
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()

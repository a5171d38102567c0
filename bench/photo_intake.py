#!/usr/bin/env python3
"""The app's photo intake, measured on the real binary under Xvfb.

    photo_intake.py [--rounds N] [--tools DIR] [BUNDLE]

BUNDLE is a built bundle (default build/bundle); the tools (make_photo) come from its build
folder (build/bench) unless --tools says otherwise. Each round measures, on the bench page
(bench/pages/photo, with the game's js/photos.js), and reports medians with the load average:

Every photo is opened in a running app whose page is ready and settled, as `pomelyn FILE`; times
run from that command's exec, and growth is the highest resident size of the app and the
processes below it (its web process), sampled every 10 ms, over the highest of the same sum in
the second before.

heic    A 12 MP HEIC photo: opened → decoded in the page at the game's size, against
        `heif-convert` of the same file to JPEG (its floor: libheif decoding it and libjpeg
        writing it, in one process, from exec to exit).
memory  A 12000 x 12000 PNG (144 MP, a few hundred kB): the growth.
bombs   A 2 KB SVG of nested <use> (2^58 rectangles), a 700-byte SVG of nested entities, and a
        JPEG whose header claims 65000 x 65000: opened → the page's failure to add it, and the
        growth.
The time `pomelyn FILE` itself ran (start, hand the file to the running app, exit) is reported
beside them: it is in every figure.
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

from harness import App, Display, User, wait_for  # noqa: E402
from test_photo_formats import ENTITY_BOMB, USE_BOMB, claiming, png  # noqa: E402

PAGES = ROOT / "bench" / "pages"


def median(values):
    return statistics.median(values) if values else float("nan")


def resident(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


class Sampler:
    """The highest sum of the resident sizes of the app and the processes below it."""

    def __init__(self, app):
        self.app, self.peak, self.done = app, 0, False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def pids(self):
        return [self.app.process.pid] + [pid for pid, _ in self.app.descendants()]

    def run(self):
        pids, last = self.pids(), time.monotonic()
        while not self.done:
            if time.monotonic() - last > 0.5:
                pids, last = self.pids(), time.monotonic()
            self.peak = max(self.peak, resident(pids))
            time.sleep(0.01)

    def stop(self):
        self.done = True
        self.thread.join()
        return self.peak


class Bench:
    def __init__(self, tmp, display, bundle, tools):
        self.tmp, self.display, self.source = tmp, display, bundle
        self.runs = 0
        self.photos = tmp / "photos"
        self.photos.mkdir()
        self.heic = self.photos / "phone.heic"
        jpeg = self.photos / "phone.jpg"
        subprocess.run([str(tools / "make_photo"), str(jpeg), "4032", "3024", "92"], check=True)
        subprocess.run(["heif-enc", "-q", "80", str(jpeg), "-o", str(self.heic)], check=True,
                       capture_output=True)
        self.huge = self.photos / "huge.png"
        self.huge.write_bytes(png(12000, 12000))
        self.bombs = {"use.svg": USE_BOMB.encode(), "entity.svg": ENTITY_BOMB.encode(),
                      "claims.jpg": claiming(jpeg.read_bytes(), 65000, 65000)}
        for name, data in self.bombs.items():
            (self.photos / name).write_bytes(data)

    def launch(self, *args):
        self.runs += 1
        root = self.tmp / f"bundle-{self.runs}"
        (root / "bin").mkdir(parents=True)
        shutil.copy2(self.source / "bin" / "pomelyn", root / "bin" / "pomelyn")
        share = root / "share" / "pomelyn"
        shutil.copytree(self.source / "share" / "pomelyn", share)
        for name in ("index.html", "report.js"):
            shutil.copy2(PAGES / "photo" / name, share / "web" / name)
        (share / "web" / "bench.json").write_text(
            json.dumps({"mode": "decode", "order": "game-only"}))
        user = User(self.tmp / f"user-{self.runs}")
        binary = type("B", (), {"binary": root / "bin" / "pomelyn"})
        return App(binary, user, self.display, args), user

    def opened(self, path):
        """`path` handed to the running app: the page's result, with ms from the exec of
        `pomelyn FILE` to the photo decoded or refused in the page (ms), the command's own run
        (commandMs), and the bytes the app and its web process grew by at their highest
        (growth)."""
        app, user = self.launch()
        with app:
            wait_for(lambda: user.read("ready") == "true" or not app.alive(), 60, what="ready")
            time.sleep(2)
            idle = Sampler(app)
            time.sleep(1)
            idle_peak = idle.stop()
            busy = Sampler(app)
            started = time.time()
            subprocess.run([str(app.process.args[0]), str(path)], env=user.env(self.display),
                           check=True, capture_output=True, timeout=120)
            command_ms = (time.time() - started) * 1000
            result = app.wait_json("bench", timeout=120)
            time.sleep(0.3)
            peak = busy.stop()
            app.quit()
        done = result.get("decodedEpochMs", result.get("failedEpochMs"))
        result.update(ms=done - started * 1000, commandMs=command_ms, growth=peak - idle_peak)
        return result

    def heif_convert(self):
        out = self.tmp / "converted.jpg"
        started = time.monotonic()
        subprocess.run(["heif-convert", str(self.heic), str(out)], check=True, capture_output=True)
        return (time.monotonic() - started) * 1e3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--tools")
    parser.add_argument("bundle", nargs="?", default=str(ROOT / "build" / "bundle"))
    args = parser.parse_args()
    bundle = Path(args.bundle).resolve()
    tools = Path(args.tools).resolve() if args.tools else bundle.parent / "bench"
    loads = [os.getloadavg()[0]]
    with tempfile.TemporaryDirectory(prefix="pomelyn-intake-") as tmp:
        display = Display()
        try:
            bench = Bench(Path(tmp), display, bundle, tools)
            heic, convert, memory, png_times, commands = [], [], [], [], []
            bombs = {name: ([], []) for name in bench.bombs}
            for _ in range(args.rounds):
                result = bench.opened(bench.heic)
                if "error" in result:
                    sys.exit(f"the HEIC photo failed: {result['error']}")
                heic.append(result["ms"])
                commands.append(result["commandMs"])
                convert.append(bench.heif_convert())
                result = bench.opened(bench.huge)
                if "error" in result:
                    sys.exit(f"the 144 MP PNG failed: {result['error']}")
                memory.append(result["growth"])
                png_times.append(result["ms"])
                commands.append(result["commandMs"])
                for name, (times, growths) in bombs.items():
                    result = bench.opened(bench.photos / name)
                    if "error" not in result:
                        sys.exit(f"{name} was added")
                    times.append(result["ms"])
                    growths.append(result["growth"])
                    commands.append(result["commandMs"])
                loads.append(os.getloadavg()[0])
        finally:
            display.close()
    print(f"{args.rounds} rounds; load average (1 min) from {loads[0]:.1f} to {loads[-1]:.1f},"
          f" median {median(loads):.1f}")
    print(f"`pomelyn FILE` ran {median(commands):.0f} ms (median of {len(commands)})")
    h, c = median(heic), median(convert)
    print(f"12 MP HEIC, opened → decoded: {h:.0f} ms; heif-convert to JPEG: {c:.0f} ms;"
          f" ratio {h / c:.2f}  ({' '.join(f'{x:.0f}' for x in heic)} | "
          f"{' '.join(f'{x:.0f}' for x in convert)})")
    print(f"12000 x 12000 PNG, app + web process over idle: {median(memory) / 2**20:.0f} MiB"
          f" (max {max(memory) / 2**20:.0f}; {' '.join(f'{m / 2**20:.0f}' for m in memory)});"
          f" opened → decoded {median(png_times):.0f} ms")
    for name, (times, growths) in bombs.items():
        print(f"{name}: refused in {median(times):.0f} ms (max {max(times):.0f}), growth"
              f" {median(growths) / 2**20:.1f} MiB (max {max(growths) / 2**20:.1f})")


if __name__ == "__main__":
    main()

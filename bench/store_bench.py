#!/usr/bin/env python3
"""Store costs in the real binary under Xvfb, against floors measured in the same run.

First the start: the app is started alternately on a store of 100 entries and on one of 100,000
(400 of whose keys begin with "h"), and the page notes when it is ready (its script runs and a
first read is answered); the time from exec to then is compared.

Then rounds on the store of 100,000 entries, each in turn:
- the disk's floor, `bench/tools/replace_floor` in a new folder beside the store (not in it: the
  store would read a folder changed by another process again): an fsync of a rewritten 100-byte
  file, durable replacements (new file, write, fsync, rename or swap, then an fsync of the
  folder; and an old file written over in place of the new one, as the store does), and batches
  of 100 of them as the store makes a burst's (each file synced, by 8 threads, one folder fsync);
- the page times 400 bare round trips (a "haptic" message, no disk), 400 sets of 100 bytes and
  400 gets, one at a time, and bursts of 100 sets sent at once;
- the page lists keys: 50 times with a prefix of 400 hits, then the whole store, while the
  main_loop_probe calls the app over D-Bus every 2 ms (answered on its main thread): the longest
  answer is the main loop's longest stall;
- the bare host (bench/tools/bare_host, page bench/pages/store_idb) times its own round trips,
  the same answered after a durable replacement on a GIO worker (its own set: by a new file,
  and over the old file the last one swapped out, the store's own disk work), the engine's
  IndexedDB puts of 100 bytes (durability "strict" and "default", one transaction each), the
  replies of lists of 400 and of 100,000 names, and its own longest stall while it makes the
  latter.
Then the main loop idle, and --big-rounds rounds of one 50 MB value: the app stores it the game's
way (web/js/store.js, in parts) and in one message while the probe runs, and the bare host gets
the same text in one message (bench/pages/store_bare) and reports its own longest stall.
Last, a value of 2 GB sent in parts: the app's resident size is sampled until its reply.

    cmake --build build --target pomelyn web_assets main_loop_probe bare_host replace_floor
    POMELYN_BUNDLE=build/bundle bench/store_bench.py [--rounds 5] [--big-rounds 3]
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

from harness import APP_ID, APP_PATH, App, Bundle, Display, User, memory  # noqa: E402


def probe_stats(lines, start_us=None, end_us=None):
    samples = [tuple(map(int, line.split())) for line in lines if line.strip()]
    window = [took for at, took in samples
              if (start_us is None or at + took >= start_us) and (end_us is None or at <= end_us)]
    return {"n": len(window), "maxMs": max(window) / 1000, "medianMs": statistics.median(window) / 1000}


def make_store(user, count, hits=400):
    """A store of `count` entries of a few bytes, `hits` of whose keys begin with "h"."""
    user.store.mkdir(parents=True, mode=0o700)
    user.store.parent.chmod(0o700)
    for i in range(count):
        name = f"h{i:06d}" if i < hits else f"e{i:06d}"
        fd = os.open(user.store / name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        os.write(fd, b"value")
        os.close(fd)


def replace_floor(tools, folder):
    """The medians of bench/tools/replace_floor, in µs, run in `folder`."""
    folder.mkdir(exist_ok=True)
    out = subprocess.run([str(Path(tools) / "replace_floor"), "--json", "200"], cwd=folder,
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def started(bundle, user, display):
    """Milliseconds from the app's exec to its page being ready."""
    (user.store / "loaded").unlink(missing_ok=True)  # the last start's report
    exec_at = time.time() * 1000
    with App(bundle, user, display) as app:
        ready = app.wait_json("loaded", timeout=300)["readyAt"]
        app.quit()
    return ready - exec_at


class Probe:
    """The main_loop_probe over a block of the page's work."""

    def __init__(self, tool, env, seconds=600):
        self.process = subprocess.Popen([tool, APP_ID, APP_PATH, str(seconds)], env=env,
                                        stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        self.started = time.monotonic_ns() // 1000

    def stop(self):
        ended = time.monotonic_ns() // 1000
        time.sleep(0.3)
        self.process.terminate()
        return probe_stats(self.process.communicate()[0].splitlines(), self.started, ended)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--start-rounds", type=int, default=5)
    parser.add_argument("--big-rounds", type=int, default=3)
    parser.add_argument("--no-huge", action="store_true", help="skip the 2 GB value")
    parser.add_argument("--tools", default=str(ROOT / "build" / "bench"),
                        help="the folder of main_loop_probe, bare_host and replace_floor")
    args = parser.parse_args()

    load_before = os.getloadavg()
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-bench-"))
    display = Display()
    rows, floors, listings, list_stalls, bares = [], [], [], [], []
    starts = {100: [], 100000: []}
    bigs, ones, bare_stalls = [], [], []
    huge = None
    try:
        bundle = Bundle(tmp / "bundle", "store", pages=ROOT / "bench" / "pages",
                        files={"web/store.js": (ROOT / "web" / "js" / "store.js").read_bytes()})
        users = {100: User(tmp / "small"), 100000: User(tmp / "big")}
        for count, user in users.items():
            make_store(user, count)
        for i in range(args.start_rounds):
            for count, user in users.items():
                starts[count].append(started(bundle, user, display))

        user = users[100000]
        env = user.env(display)
        probe_tool = str(Path(args.tools) / "main_loop_probe")
        idb_web = tmp / "idb"
        idb_web.mkdir()
        shutil.copy2(ROOT / "bench" / "pages" / "store_idb" / "index.html", idb_web)
        (user.store / "loaded").unlink(missing_ok=True)
        with App(bundle, user, display) as app:
            app.wait_store("loaded", timeout=300)
            for i in range(args.rounds):
                floors.append(replace_floor(args.tools, user.data / "floor"))
                app.action("menuCmd", "tidy")
                rows.append(app.wait_json(f"round{i}", timeout=300))
                probe = Probe(probe_tool, env)
                app.action("menuCmd", "edges")
                listings.append(app.wait_json(f"keys{i}", timeout=300))
                list_stalls.append(probe.stop())
                bare = subprocess.run([str(Path(args.tools) / "bare_host"), str(idb_web)],
                                      env=env, capture_output=True, text=True, timeout=600)
                found = {}
                for line in bare.stdout.splitlines():
                    if line.startswith("{"):
                        found.update(json.loads(line))
                if "result" not in found or "stallMs" not in found:
                    sys.exit(f"the bare host's page failed: {found}")
                bares.append({**found["result"], "stallMs": found["stallMs"]})

            idle = subprocess.run([probe_tool, APP_ID, APP_PATH, "2"], env=env,
                                  capture_output=True, text=True, check=True).stdout.splitlines()
            bare_web = tmp / "bare"
            bare_web.mkdir()
            shutil.copy2(ROOT / "bench" / "pages" / "store_bare" / "index.html", bare_web)

            def stored_big(word, key):
                """The page's report of one 50 MB set, and the main loop's stalls meanwhile."""
                probe = Probe(probe_tool, env, 120)
                app.action("menuCmd", word)
                big = app.wait_json(key, timeout=120)
                return big, probe.stop()

            for i in range(args.big_rounds):
                bigs.append(stored_big("hint", f"big{i}"))
                ones.append(stored_big("ghost", f"one{i}"))
                bare = subprocess.run([str(Path(args.tools) / "bare_host"), str(bare_web)], env=env,
                                      capture_output=True, text=True, timeout=120)
                bare_stalls.append(json.loads(bare.stdout.strip().splitlines()[-1])["stallMs"])

            if not args.no_huge:
                pid = app.process.pid
                before = memory(pid)["VmRSS"]
                peak = before
                probe = Probe(probe_tool, env)
                app.action("menuCmd", "fit")
                deadline = time.monotonic() + 1800
                while user.read("huge") is None:
                    if time.monotonic() > deadline or not app.alive():
                        sys.exit("the 2 GB value did not end")
                    peak = max(peak, memory(pid)["VmRSS"])
                    time.sleep(0.1)
                huge = {**app.wait_json("huge"), "before": before, "peak": peak,
                        "stall": probe.stop()}
            app.quit()
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    load_after = os.getloadavg()

    med = statistics.median
    print(f"load average (1, 5 min) {load_before[0]:.1f} {load_before[1]:.1f} before, "
          f"{load_after[0]:.1f} {load_after[1]:.1f} after; medians of {args.rounds} rounds")
    print("round   app: bare    set    get  burst100 | prefix  whole  stall | host: bare   set  "
          "rewrite strict default  list | disk: fsync replace +folder reused batch100 reused")
    for i, (r, k, st, b, f) in enumerate(zip(rows, listings, list_stalls, bares, floors)):
        print(f"{i:>5} {r['bareUs']:>10.0f} {r['setUs']:>6.0f} {r['getUs']:>6.0f} "
              f"{r['burstMs']:>6.1f}ms | {k['prefixUs']:>6.0f} {k['wholeMs']:>4.0f}ms "
              f"{st['maxMs']:>4.1f}ms | {b['bareUs']:>10.0f} {b['replaceUs']:>5.0f} {b['rewriteUs']:>7.0f} {b['strictUs']:>7.0f} "
              f"{b['defaultUs']:>7.0f} {b['listMs']:>4.0f}ms {b['stallMs']:>4.0f}ms | {f['rewrite']:>11.0f} "
              f"{f['rename']:>7.0f} {f['renameSynced']:>7.0f} {f['reusedSynced']:>6.0f} "
              f"{f['batch'] / 1000:>6.1f}ms {f['batchReused'] / 1000:>4.1f}ms")
    app_bare, set_, get = (med(r[k] for r in rows) for k in ("bareUs", "setUs", "getUs"))
    burst = med(r["burstMs"] for r in rows)
    host_bare = med(b["bareUs"] for b in bares)
    strict, default = med(b["strictUs"] for b in bares), med(b["defaultUs"] for b in bares)
    host_list = med(b["listMs"] for b in bares)
    replace = med(f["renameSynced"] for f in floors)
    prefix, whole = med(k["prefixUs"] for k in listings), med(k["wholeMs"] for k in listings)
    stall = max(st["maxMs"] for st in list_stalls)
    hits = {(k["hits"], k["all"]) for k in listings}
    print("µs unless said; durable replacement = write, fsync, rename, fsync of the folder")
    print(f"set / (host bare + replacement)  = {set_:.0f} / ({host_bare:.0f} + {replace:.0f}) = "
          f"{set_ / (host_bare + replace):.2f}  (target <= 1.2)")
    reused = med(f["reusedSynced"] for f in floors)
    host_set = med(b["replaceUs"] for b in bares)
    host_rewrite = med(b["rewriteUs"] for b in bares)
    host_worker = med(b["workerUs"] for b in bares)
    print(f"set / the bare host's own durable set, answered off the main thread (an old file "
          f"written over, swapped, folder synced, on a GIO worker) = {set_:.0f} / {host_rewrite:.0f} "
          f"= {set_ / host_rewrite:.2f}  (the engine's floor of a set: {host_rewrite / strict:.2f} "
          f"x IndexedDB put strict)")
    print(f"  set / (host bare + old file written over, swapped, folder synced) = {set_:.0f} / "
          f"({host_bare:.0f} + {reused:.0f}) = {set_ / (host_bare + reused):.2f}; the host's set "
          f"by a new file {host_set:.0f}; its answer after a worker that does nothing "
          f"{host_worker:.0f} ({host_worker - host_bare:+.0f} on its bare round trip)")
    print(f"set / IndexedDB put strict       = {set_:.0f} / {strict:.0f} = {set_ / strict:.2f}"
          f"  (target <= 0.5; put default {default:.0f}); the floor of a set, host bare + old "
          f"file written over: {(host_bare + reused) / strict:.2f} x that put")
    print(f"100 sets at once / 100 replacements = {burst * 1000:.0f} / (100 x {replace:.0f}) = "
          f"{burst * 1000 / (100 * replace):.2f}  (target <= 0.3)")
    batch, batch_reused = (med(f[k] for f in floors) / 1000 for k in ("batch", "batchReused"))
    print(f"  the disk's floor of a batch of 100: new files {batch:.1f} ms "
          f"({batch * 1000 / (100 * replace):.2f} x 100 replacements), old files written over "
          f"{batch_reused:.1f} ms ({batch_reused * 1000 / (100 * replace):.2f}); 100 sets at once / "
          f"those = {burst / batch:.2f} / {burst / batch_reused:.2f}")
    burst_bare = med(r["burstBareMs"] for r in rows)
    host_burst = med(b["burstMs"] for b in bares)
    print(f"  100 bare round trips at once, no disk: app {burst_bare:.1f} ms, bare host {host_burst:.1f} ms"
          f" ({host_burst * 1000 / (100 * replace):.2f} x 100 replacements: the engine's floor for a burst)")
    print(f"keys prefix / host bare          = {prefix:.0f} / {host_bare:.0f} = "
          f"{prefix / host_bare:.2f}  (target <= 2; app's own bare {app_bare:.0f}: "
          f"{prefix / app_bare:.2f}); hits, entries {hits}")
    host_400 = med(b["list400Us"] for b in bares)
    print(f"keys prefix / host's reply of 400 = {prefix:.0f} / {host_400:.0f} = "
          f"{prefix / host_400:.2f}  (the engine's floor for a reply of 400 names: "
          f"{host_400 / host_bare:.2f} x a bare round trip)")
    # The app's first prefix block comes before any whole listing; the later ones come after the
    # last round's, as the host's second block of replies of 400 names comes after its own.
    first, later = listings[0]["prefixUs"], [k["prefixUs"] for k in listings[1:]]
    after_400 = med(b["list400AfterUs"] for b in bares)
    print(f"  before any whole listing: {first:.0f} / {bares[0]['list400Us']:.0f} = "
          f"{first / bares[0]['list400Us']:.2f}" + (
              f"; after whole listings: {med(later):.0f} / {after_400:.0f} = "
              f"{med(later) / after_400:.2f}" if later else ""))
    print(f"keys '' / host's reply of 100,000 = {whole:.0f} ms / {host_list:.0f} ms = "
          f"{whole / host_list:.2f}  (target <= 1.2)")
    host_stall = max(b["stallMs"] for b in bares)
    print(f"longest main-loop stall while listing: {stall:.1f} ms (target <= 20); the bare host's "
          f"while making its replies of 100,000 names: {host_stall:.1f} ms")
    print(f"get / app bare = {get:.0f} / {app_bare:.0f} = {get / app_bare:.2f}")
    if not starts[100]:
        return
    small, big = med(starts[100]), med(starts[100000])
    print(f"start, exec to page ready: 100 entries {small:.0f} ms "
          f"({' '.join(f'{t:.0f}' for t in starts[100])}), 100,000 entries {big:.0f} ms "
          f"({' '.join(f'{t:.0f}' for t in starts[100000])}): {big / small:.2f}  (target <= 1.1)")
    idle_stats = probe_stats(idle)
    print(f"main loop idle: longest answer {idle_stats['maxMs']:.1f} ms, median "
          f"{idle_stats['medianMs']:.2f} ms ({idle_stats['n']} calls)")
    if huge:
        mb = 1 << 20
        print(f"2 GB in parts ({huge['bytes'] / 1e9:.2f} GB, reply {huge['reply']}, "
              f"{huge['ms'] / 1000:.0f} s): resident {huge['before'] / mb:.0f} MB before, "
              f"peak {huge['peak'] / mb:.0f} MB, grown {(huge['peak'] - huge['before']) / mb:.0f} MB"
              f" (target <= 64); longest stall {huge['stall']['maxMs']:.1f} ms")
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

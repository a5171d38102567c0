#!/usr/bin/env python3
"""Page <-> app message round trips in the real binary under Xvfb.

Measures, from the page (performance.now around blocks of awaited posts), 1000 bare message/reply
round trips (a "haptic" message: answered at once, no disk), 1000 store writes and 1000 store
reads, one at a time and all at once, in three rounds in one run.

    POMELYN_BUNDLE=build/bundle bench/bridge_roundtrip.py
"""

import json
import shutil
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from harness import App, Bundle, Display, User  # noqa: E402


def main():
    tmp = Path(tempfile.mkdtemp(prefix="pomelyn-bench-"))
    display = Display()
    try:
        bundle = Bundle(tmp / "bundle", "bridge_roundtrip", pages=ROOT / "bench" / "pages")
        user = User(tmp / "user")
        with App(bundle, user, display) as app:
            rounds = json.loads(app.wait_store("bench", timeout=300))
            app.quit()
    finally:
        display.close()
        shutil.rmtree(tmp, ignore_errors=True)
    if isinstance(rounds, dict):
        sys.exit(f"the page failed: {rounds.get('error')}")

    print(f"{'1000 round trips':<24}" + "".join(f"{'round ' + str(i):>16}" for i in range(1, len(rounds) + 1)))
    for key, label in (("bare", "bare, one at a time"), ("set", "store set, one at a time"),
                       ("get", "store get, one at a time"), ("bareConcurrent", "bare, all at once"),
                       ("setConcurrent", "store set, all at once"),
                       ("getConcurrent", "store get, all at once")):
        cells = "".join(f"{r[key]['totalMs']:>7.0f} ms{r[key]['perOpUs']:>5.0f}µs" for r in rounds)
        print(f"{label:<24}{cells}")
    print("(each cell: total for 1000, then mean per round trip)")


if __name__ == "__main__":
    main()

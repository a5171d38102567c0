"""The self-test mode end to end: the real binary runs a small test page unattended and
reports through its exit status, selftest.log, result.json, standard output and PNG files."""

import json
import os
import re
import signal
import struct
import time
from pathlib import Path

from harness import AppTestCase, wait_for

STAMP = re.compile(r"^ *(\d+\.\d)s  (.*)$")
HEADER = re.compile(r"^note Pomelyn (\S+) self-test · (.+) · x86_64 · "
                    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
QUIT_REASON = "the app was asked to quit before the self-test finished"


def png_size(path):
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError(f"{path.name} is no PNG file")
    return struct.unpack(">II", data[16:24])


class SelfTestTest(AppTestCase):
    def page_bundle(self, mode):
        return self.bundle("selftest", files={"web/config.json": json.dumps({"mode": mode})})

    def start(self, bundle, user, *args):
        return self.launch(bundle, user, "--selftest", *args)

    def finish(self, app, timeout=120):
        try:
            return app.process.wait(timeout)
        except Exception:
            raise AssertionError(f"the run did not end:\n{app.stdout[-3000:]}\n{app.stderr[-3000:]}")

    def entries(self, run):
        """The log file's texts after their stamps; the stamps never go back in time."""
        texts, last = [], 0.0
        for line in (run / "selftest.log").read_text().splitlines():
            match = STAMP.match(line)
            self.assertIsNotNone(match, line)
            self.assertGreaterEqual(float(match.group(1)), last, line)
            last = float(match.group(1))
            texts.append(match.group(2))
        return texts

    def check_streams(self, app, run):
        """Every log line is on standard output too, with its kind, in the same order."""
        entries = self.entries(run)
        lines = [line[len("SELFTEST "):] for line in app.stdout.splitlines()
                 if line.startswith("SELFTEST ") and not line.startswith("SELFTEST stopped ")]
        self.assertEqual([line[len("log "):] if line.startswith("log ") else line
                          for line in lines], entries)
        self.assertRegex(entries[0], HEADER)
        self.assertEqual(entries[1], f"note output {run} · store {run}/store")
        return entries

    def test_passing_page(self):
        user = self.user()
        run = self.tmp / "runs" / "one"
        app = self.start(self.page_bundle("pass"), user, run)
        self.assertEqual(self.finish(app), 0, app.stderr[-3000:])
        entries = self.check_streams(app, run)
        self.assertIn("note page loaded: pomelyn://app/index.html?selftest", entries)
        self.assertIn("hello from the page", entries)
        self.assertIn("note unknown self-test message 'dance'", entries)
        self.assertEqual(entries[-3:-2][0][:6], "done {")
        self.assertEqual(entries[-2:], ["note PASSED", "note exit 0"])

        text = (run / "result.json").read_text()
        self.assertIn('"link": "https://example.com/a/b"', text)  # pretty, slashes unescaped
        result = json.loads(text)
        self.assertEqual(list(result), sorted(result))
        self.assertEqual(result["replies"],
                         {"named": True, "fromText": True, "unnamed": True, "unknown": False})
        shell = result["shell"]
        self.assertEqual(shell["snaps"], ["Board", "from_text", "snap-3"])
        self.assertEqual(shell["snapFailures"], [])
        self.assertEqual(shell["window"], "1280x800")
        self.assertEqual(shell["webContentCrashes"], 0)
        self.assertEqual(shell["arch"], "x86_64")
        self.assertGreater(shell["scale"], 0)
        self.assertEqual(json.loads(entries[-3][len("done "):]), result)
        for name in shell["snaps"]:
            self.assertEqual(png_size(run / f"{name}.png"), (1280, 800))
        self.assertEqual(sorted(p.name for p in run.iterdir()),
                         ["Board.png", "from_text.png", "result.json", "selftest.log",
                          "snap-3.png", "store"])

    def test_failing_page_in_the_default_folder(self):
        user = self.user()
        app = self.start(self.page_bundle("fail"), user)
        self.assertEqual(self.finish(app), 1)
        run = user.tmp / "pomelyn-selftest"
        entries = self.check_streams(app, run)
        self.assertEqual(entries[-2:], ["note FAILED", "note exit 1"])
        result = json.loads((run / "result.json").read_text())
        self.assertEqual(result["ok"], False)
        self.assertEqual(result["errors"], ["the board did not fill"])

    def test_missing_start_page(self):
        user = self.user()
        run = self.tmp / "run"
        # No index.html and no bundle.ini: the load fails, and the version is unknown.
        app = self.start(self.bundle(files={"web/other.html": "<p>x"}), user, run)
        self.assertEqual(self.finish(app), 1)
        entries = self.check_streams(app, run)
        self.assertTrue(entries[0].startswith("note Pomelyn ? self-test · "), entries[0])
        self.assertFalse([e for e in entries if e.startswith("note page loaded: ")], entries)
        stopped = [e for e in entries if e.startswith("note STOPPED: ")]
        self.assertEqual(len(stopped), 1, entries)
        reason = stopped[0][len("note STOPPED: "):]
        self.assertTrue(reason.startswith("the page did not load: "), reason)
        self.assertIn(f"SELFTEST stopped {reason}\n", app.stdout)
        self.assertRegex(entries[-2], r"^snap zz-stopped\.png( FAILED: .+)?$")
        self.assertEqual(entries[-1], "note exit 1")
        result = json.loads((run / "result.json").read_text())
        self.assertEqual((result["ok"], result["error"], result["errors"], result["steps"]),
                         (False, reason, [reason], []))

    def test_result_only_on_the_console(self):
        user = self.user()
        run = self.tmp / "run"
        app = self.start(self.page_bundle("console"), user, run)
        began = time.monotonic()
        self.assertEqual(self.finish(app), 0)
        self.assertGreater(time.monotonic() - began, 5)
        entries = self.check_streams(app, run)
        self.assertIn("note no 'done' message came, only the page's console line with the "
                      "result: using that", entries)
        self.assertFalse([e for e in entries if "[selftest] done" in e], entries)
        result = json.loads((run / "result.json").read_text())
        self.assertEqual((result["ok"], result["via"]), (True, "console"))

    def wait_stdout(self, app, text):
        def seen():
            if not app.alive():
                raise AssertionError(f"the app ended early:\n{app.stdout}\n{app.stderr[-3000:]}")
            return text in app.stdout
        wait_for(seen, 60, what=repr(text))

    def test_quit_request_mid_run(self):
        user = self.user()
        run = self.tmp / "run"
        app = self.start(self.page_bundle("hang"), user, run)
        self.wait_stdout(app, "SELFTEST log waiting\n")
        self.assertEqual(app.quit(signal.SIGTERM), 2)
        entries = self.check_streams(app, run)
        self.assertEqual(entries[-1], f"note STOPPED: {QUIT_REASON}")
        self.assertNotIn("SELFTEST stopped", app.stdout)
        self.assertFalse((run / "zz-stopped.png").exists())
        result = json.loads((run / "result.json").read_text())
        self.assertEqual((result["ok"], result["error"], result["errors"]),
                         (False, QUIT_REASON, []))

    def test_killed_web_content_process(self):
        user = self.user()
        run = self.tmp / "run"
        app = self.start(self.page_bundle("crash"), user, run)
        self.wait_stdout(app, "SELFTEST log waiting for the kill\n")
        web = [pid for pid, name in app.descendants() if name.startswith("WebKitWebProc")]
        self.assertTrue(web, app.descendants())
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        self.assertEqual(self.finish(app), 1)
        entries = self.check_streams(app, run)
        crash = ("note the web content process stopped (crash 1); the page reloads and the "
                 "self-test starts again")
        self.assertIn(crash, entries)
        self.assertLess(entries.index(crash), entries.index("reloaded"))
        self.assertEqual(len([e for e in entries if e.startswith("note page loaded: ")]), 1)
        self.assertEqual(entries[-3:], [
            "note the page passed, but its web content process crashed 1x: failed",
            "note FAILED", "note exit 1"])
        result = json.loads((run / "result.json").read_text())
        self.assertEqual((result["ok"], result["shell"]["webContentCrashes"]), (True, 1))

    def test_players_store_is_refused(self):
        user = self.user()
        user.store.mkdir(parents=True)
        (user.store / "best").write_text("12")
        link = self.tmp / "support-link"
        link.symlink_to(user.data / "Pomelyn")
        bundle = self.page_bundle("pass")
        for run in (user.data / "Pomelyn", link):
            with self.subTest(run=str(run)):
                app = self.start(bundle, user, run)
                self.assertEqual(self.finish(app), 3)
                self.assertIn("SELFTEST error refusing to run a self-test in the player's own "
                              f"store ({user.store})\n", app.stderr)
                self.assertEqual(app.stdout, "")
                self.assertEqual((user.store / "best").read_text(), "12")
                self.assertFalse((user.data / "Pomelyn" / "selftest.log").exists())

    def test_output_never_goes_through_a_link_at_its_name(self):
        # Links planted at the names of the log, the result and a snapshot: the run replaces
        # each link with its own file and the files they point to stay as they were.
        user = self.user()
        run = self.tmp / "run"
        run.mkdir()
        victims = {}
        for name in ("selftest.log", "result.json", "Board.png"):
            victim = self.tmp / f"victim-{name}"
            victim.write_text(f"precious {name}\n")
            (run / name).symlink_to(victim)
            victims[name] = victim
        app = self.start(self.page_bundle("pass"), user, run)
        self.assertEqual(self.finish(app), 0, app.stderr[-3000:])
        for name, victim in victims.items():
            with self.subTest(name=name):
                self.assertEqual(victim.read_text(), f"precious {name}\n")
                self.assertFalse((run / name).is_symlink())
        self.check_streams(app, run)
        self.assertTrue(json.loads((run / "result.json").read_text())["ok"])
        self.assertEqual(png_size(run / "Board.png"), (1280, 800))

    def test_unsafe_run_folders_are_refused(self):
        # (label, the run folder argument, how to make it, the reason in the refusal)
        def world_writable(path):
            path.mkdir()
            path.chmod(0o777)

        def foreign(path):
            path.mkdir()
            os.chown(path, 65534, 65534)

        rows = [
            ("home folder", "~", None, "the home folder ({home})"),
            ("world-writable folder", "{tmp}/open", world_writable,
             "a folder that other users can write to ({tmp}/open)"),
        ]
        if os.geteuid() == 0:
            rows.append(("another user's folder", "{tmp}/theirs", foreign,
                         "a folder of another user ({tmp}/theirs)"))
        bundle = self.page_bundle("pass")
        for i, (label, argument, make, reason) in enumerate(rows):
            with self.subTest(label):
                user = self.user(f"user{i}")
                names = {"home": user.home, "tmp": self.tmp}
                run = user.home if argument == "~" else Path(argument.format(**names))
                if make:
                    make(run)
                (run / "store").mkdir()
                (run / "store" / "keep").write_text("mine")
                app = self.start(bundle, user, argument.format(**names))
                self.assertEqual(self.finish(app), 3)
                self.assertEqual(app.stderr.splitlines()[-1],
                                 "SELFTEST error refusing to run a self-test in "
                                 + reason.format(**names))
                self.assertEqual((run / "store" / "keep").read_text(), "mine")
                self.assertFalse((run / "selftest.log").exists())

    def test_run_folder_that_cannot_be_made(self):
        # Below a regular file, so that creating it fails even for root.
        user = self.user()
        blocker = self.tmp / "plain-file"
        blocker.write_text("x")
        run = blocker / "run"
        app = self.start(self.page_bundle("pass"), user, run)
        self.assertEqual(self.finish(app), 3)
        self.assertIn(f"SELFTEST error cannot prepare {run}: Not a directory\n", app.stderr)

    def test_console_capture_in_the_page(self):
        user = self.user()
        run = self.tmp / "run"
        app = self.start(self.page_bundle("capture"), user, run)
        self.assertEqual(self.finish(app), 0, app.stdout[-3000:])
        entries = self.check_streams(app, run)
        after = entries[entries.index("capture") + 1:]
        expected = [
            "console.info: [selftest] shown",
            'console.log: plain 1 {"a":"b/c"} [1,2] undefined null',
            "console.warn: careful",
            "console.error: failed: Error: ten lines | frame1@x.js:1:1 | frame2@x.js:2:1 | "
            "frame3@x.js:3:1 | frame4@x.js:4:1",
            "console.log: " + "x" * 20000,
            "console.log: " + "y" * 20000 + " ...",
        ]
        self.assertEqual(after[:len(expected)], expected)
        self.assertFalse([e for e in entries if "[selftest] hidden" in e])
        uncaught = [e for e in after if e.startswith("uncaught error: ")]
        self.assertEqual(len(uncaught), 1, after)
        self.assertIn("thrown later", uncaught[0])
        self.assertIn(" at pomelyn://app/js/selftest.js:", uncaught[0])
        rejected = [e for e in after if e.startswith("unhandled rejection: ")]
        self.assertEqual(len(rejected), 1, after)
        self.assertTrue(rejected[0].startswith("unhandled rejection: Error: rejected"), rejected)
        self.assertIn("console.log: last console line", after)
        checks = json.loads((run / "result.json").read_text())["checks"]
        self.assertEqual(checks, {"hostileThrew": False, "globals": []})

"""The command line on the real binary: with "--selftest" only the switch and its folder count
and nothing else can end the process; in a normal run unknown options are ignored with one
line on standard error, and --help and --version answer and leave."""

import configparser
import json

from harness import BUNDLE, AppTestCase


def bundle_version():
    ini = configparser.ConfigParser()
    ini.read(BUNDLE / "share" / "pomelyn" / "bundle.ini")
    return ini["Bundle"]["ShortVersion"]


class CommandLineTest(AppTestCase):
    def test_arguments(self):
        version = bundle_version()
        # (arguments, what must happen):
        #   ("selftest", folder)  a self-test run in that folder ("default": the temporary one,
        #                         else relative to the working folder, the home), passing;
        #   ("normal", stderr)    a normal run whose standard error says exactly that;
        #   ("answer", stdout)    exit 0 at once with that on standard output.
        rows = [
            (["--selftest", "--verbose"], ("selftest", "default")),
            (["-x", "--selftest", "out"], ("selftest", "out")),
            (["--selftest", "--selftest"], ("selftest", "default")),
            (["--selftest", "--help"], ("selftest", "default")),
            (["--version", "--selftest", "runs/v"], ("selftest", "runs/v")),
            (["--selftest", ""], ("selftest", "default")),
            (["--selftest=/x"], ("normal", "pomelyn: ignoring unknown option --selftest=/x\n")),
            (["--bogus", "-q"], ("normal", "pomelyn: ignoring unknown option --bogus\n"
                                           "pomelyn: ignoring unknown option -q\n")),
            ([""], ("normal", "")),
            (["--version"], ("answer", f"Pomelyn {version}\n")),
            (["--version", "--help"], ("answer", f"Pomelyn {version}\n")),
        ]
        bundle = self.bundle("cli")
        for i, (args, (kind, expected)) in enumerate(rows):
            with self.subTest(args=args):
                user = self.user(f"user{i}")
                app = self.launch(bundle, user, *args)
                if kind == "selftest":
                    run = user.tmp / "pomelyn-selftest" if expected == "default" \
                        else user.home / expected
                    self.assertEqual(app.process.wait(60), 0, app.stdout + app.stderr)
                    log = (run / "selftest.log").read_text()
                    self.assertIn(f"note output {run} · store {run}/store\n", log)
                    self.assertIn("note PASSED\n", log)
                    self.assertNotIn("ignored during the self-test", log)
                elif kind == "normal":
                    self.assertEqual(json.loads(app.wait_store("mode")), "normal")
                    self.assertEqual(app.quit(), 0)
                    ours = [line for line in app.stderr.splitlines(True)
                            if line.startswith("pomelyn")]
                    self.assertEqual("".join(ours), expected)
                else:
                    self.assertEqual(app.process.wait(30), 0, app.stderr)
                    self.assertEqual(app.stdout, expected)
                    self.assertEqual(app.stderr, "")

    def test_version_unknown_is_an_error(self):
        # (label, bundle.ini's text (None: no file))
        rows = [("no bundle.ini", None), ("no ShortVersion", "[Bundle]\nName=Pomelyn\n"),
                ("empty ShortVersion", "[Bundle]\nShortVersion=\n")]
        for i, (label, ini) in enumerate(rows):
            with self.subTest(label):
                bundle = self.bundle("cli", name=f"bundle{i}", version_ini=False,
                                     files={} if ini is None else {"bundle.ini": ini})
                app = self.launch(bundle, self.user(f"user{i}"), "--version")
                self.assertEqual(app.process.wait(30), 1, app.stderr)
                self.assertEqual(app.stdout, "")
                self.assertEqual(app.stderr, "pomelyn: version unknown: could not read ShortVersion "
                                 f"from {bundle.share.resolve()}/bundle.ini\n")

    def test_help(self):
        user = self.user()
        app = self.launch(self.bundle("cli"), user, "--help")
        self.assertEqual(app.process.wait(30), 0, app.stderr)
        self.assertTrue(app.stdout.startswith("Usage: pomelyn "), app.stdout)
        for option in ("--help", "--version", "--selftest"):
            self.assertIn(option, app.stdout)
        self.assertFalse(user.store.exists())

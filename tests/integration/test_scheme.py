"""The pomelyn:// scheme as the page sees it, the launch contract, and the resource folder."""

import hashlib
import json
import os
import subprocess
from pathlib import Path

from harness import AppTestCase, Bundle, User, memory

# Path under web/ -> the Content-Type the page must see.
SERVED = {
    "page.html": "text/html",
    "app.js": "text/javascript",
    "style.css": "text/css",
    "icon.svg": "image/svg+xml",
    "pic.png": "image/png",
    "Photo.JPG": "image/jpeg",
    "photo.jpeg": "image/jpeg",
    "font.woff2": "font/woff2",
    "data.json": "application/json",
    "sound.mp3": "application/octet-stream",
    "noext": "application/octet-stream",
    "empty.json": "application/json",
    "sub/dir/deep.txt": "application/octet-stream",
    "a%20b.png": "image/png",
}
# Requests that must fail: a missing file, a folder, and paths that climb out of web/.
FAILING = ["missing.js", "sub/", "%252e%252e/secret.txt", "sub/%252e%252e/%252e%252e/secret.txt",
           "%252e%252e/webx/x.html"]
# Links under web/ -> (where they point, whether the file they resolve to may be served).
LINKS = {
    "inlink.json": ("data.json", True),
    "sub/up.json": ("../data.json", True),
    "outlink.txt": ("../secret.txt", False),
    "outdir": ("../webx", False),
    "environ": ("/proc/self/environ", False),
    "absolute.txt": (None, False),  # an absolute link to the file outside, filled in below
}


def on_disk(path):
    return path.replace("%20", " ")


class SchemeTest(AppTestCase):
    def make_bundle(self, version="7.3-test", name="bundle"):
        files = {"web/" + on_disk(path): (b"" if path == "empty.json" else os.urandom(1000 + i))
                 for i, path in enumerate(SERVED)}
        files["web/manifest.json"] = json.dumps({"files": list(SERVED), "failing": FAILING})
        files["secret.txt"] = "outside the web root"
        files["webx/x.html"] = "sibling of the web root"
        if version is not None:
            files["bundle.ini"] = f"[Bundle]\nShortVersion={version}\n"
        return self.bundle("scheme", name=name, files=files, version_ini=False), files

    def test_links_are_served_only_when_they_resolve_inside_the_web_folder(self):
        files = {"web/data.json": "[1, 2, 3]", "web/sub/keep.txt": "", "secret.txt": "outside",
                 "webx/x.html": "sibling of the web root"}
        bundle = self.bundle("scheme", files=files)
        for link, (target, _) in LINKS.items():
            (bundle.web / link).symlink_to(target or bundle.share / "secret.txt")
        paths = {link: link for link in LINKS}
        paths["outdir"] = "outdir/x.html"  # a file inside a linked folder outside
        served = [paths[link] for link, (_, inside) in LINKS.items() if inside]
        failing = [paths[link] for link, (_, inside) in LINKS.items() if not inside]
        (bundle.web / "manifest.json").write_text(json.dumps({"files": served, "failing": failing}))
        app = self.launch(bundle, self.user())
        results = app.wait_json("result")["results"]
        for path in served:
            with self.subTest(path=path):
                self.assertTrue(results[path]["ok"], results[path])
                self.assertEqual(results[path]["sha256"],
                                 hashlib.sha256(b"[1, 2, 3]").hexdigest())
        for path in failing:
            with self.subTest(path=path):
                self.assertFalse(results[path]["ok"], results[path])
        self.assertEqual(app.quit(), 0)

    def test_a_large_file_is_streamed_in_bounded_memory(self):
        size = 1 << 30
        bundle = self.bundle("scheme", files={
            "web/manifest.json": json.dumps({"files": [], "failing": [], "stream": "big.bin"})})
        with open(bundle.web / "big.bin", "wb") as big:  # sparse: no disk space, reads as zeros
            big.truncate(size)
        user = self.user()
        app = self.launch(bundle, user)
        app.wait_store("waiting")
        # The peak from here on is what serving the file costs.
        Path(f"/proc/{app.process.pid}/clear_refs").write_text("5")
        before = memory(app.process.pid)["VmRSS"]
        (bundle.web / "go.txt").write_text("go")
        streamed = app.wait_json("streamed", timeout=300)
        peak = memory(app.process.pid)["VmHWM"]
        self.assertEqual(streamed, {"length": size, "status": 200,
                                    "contentLength": str(size), "zeros": True})
        self.assertLess(peak - before, 64 << 20, f"resident grew from {before} to {peak} bytes")
        self.assertEqual(app.quit(), 0)

    def test_files_are_served_with_exactly_three_headers_and_failures_fail(self):
        bundle, files = self.make_bundle()
        user = self.user()
        app = self.launch(bundle, user)
        found = app.wait_json("result")
        self.assertNotIn("error", found)
        for path, content_type in SERVED.items():
            with self.subTest(path=path):
                got = found["results"][path]
                body = files["web/" + on_disk(path)]
                self.assertTrue(got["ok"], got)
                self.assertEqual(got["status"], 200)
                self.assertEqual(dict(got["headers"]), {
                    "content-type": content_type,
                    "content-length": str(len(body)),
                    "access-control-allow-origin": "*",
                })
                self.assertEqual(len(got["headers"]), 3)
                self.assertEqual(got["length"], len(body))
                self.assertEqual(got["sha256"], hashlib.sha256(body).hexdigest())
        for path in FAILING:
            with self.subTest(path=path):
                self.assertFalse(found["results"][path]["ok"], found["results"][path])
        self.assertEqual(app.quit(), 0)

    def test_class_and_version_are_set_before_page_scripts(self):
        for version, expected in (("7.3-test", "7.3-test"), (None, "")):
            with self.subTest(version=version):
                bundle, _ = self.make_bundle(version, name=f"bundle-{expected or 'none'}")
                user = User(self.tmp / f"user-{expected or 'none'}")
                app = self.launch(bundle, user)
                contract = app.wait_json("result")["contract"]
                self.assertEqual(contract, {"mac": True, "hasVersion": True, "version": expected})
                self.assertEqual(app.quit(), 0)


class ResourceFolderTest(AppTestCase):
    def test_a_broken_install_says_what_is_missing_and_exits_1(self):
        ini = {"bundle.ini": "[Bundle]\nShortVersion=1.0\n"}
        # (label, the bundle's files (None: bin/pomelyn alone), arguments, what standard error
        # says after the resource folder's path)
        rows = [
            ("no resource folder", None, [], None),
            ("no web folder", ini, [], "/web"),
            ("web is a file, self-test", {**ini, "web": "x"}, ["--selftest"], "/web"),
        ]
        for i, (label, files, args, web) in enumerate(rows):
            with self.subTest(label):
                bundle = self.bundle(None, name=f"bundle{i}", files=files)
                user = self.user(f"user{i}")
                run = subprocess.run([str(bundle.binary), *args], env=user.env(self.display),
                                     capture_output=True, text=True, timeout=30)
                share = f"{bundle.root.resolve()}/share/pomelyn"
                expected = (f"pomelyn: no resource folder at {share}\n" if web is None else
                            f"pomelyn: the game's files are missing: no folder {share}{web}\n")
                self.assertEqual((run.returncode, run.stderr, run.stdout), (1, expected, ""))
                self.assertFalse((user.tmp / "pomelyn-selftest").exists())

    def test_each_copy_serves_its_own_tree(self):
        for marker in ("first", "second"):
            with self.subTest(tree=marker):
                bundle = Bundle(self.tmp / marker, "scheme", files={
                    "web/manifest.json": json.dumps({"files": ["marker.txt"], "failing": []}),
                    "web/marker.txt": marker})
                user = User(self.tmp / f"user-{marker}")
                app = self.launch(bundle, user)
                got = app.wait_json("result")["results"]["marker.txt"]
                self.assertEqual(got["sha256"], hashlib.sha256(marker.encode()).hexdigest())
                self.assertEqual(app.quit(), 0)

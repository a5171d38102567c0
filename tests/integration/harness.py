"""Runs the real Pomelyn binary under Xvfb, or under a headless Wayland compositor (weston) when
POMELYN_TEST_BACKEND=wayland, against small test bundles.

Every test gets its own bundle (a copy of the binary beside share/pomelyn with a test page as
its web folder) and its own HOME and XDG folders, so nothing touches a real user's files. One
display server and one session bus serve a whole test class. Tests that need X11's own tools
(XTest input, reading windows through Xlib) are marked `x11_only` and skipped under Wayland.

Pages report through the real bridge: they write their findings into the key-value store, and
the test reads the store's files on disk.
"""

import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
BUNDLE = Path(os.environ.get("POMELYN_BUNDLE", HERE.parents[1] / "build" / "bundle"))
APP_ID = "app.pomelyn.Pomelyn"
APP_PATH = "/app/pomelyn/Pomelyn"
BACKEND = os.environ.get("POMELYN_TEST_BACKEND", "x11")


def x11_only(test):
    """Marks a test that drives or reads the screen through X11 itself."""
    return unittest.skipIf(BACKEND != "x11", "needs X11 input or window tools")(test)


def memory(pid):
    """The process's resident figures from /proc, in bytes ("VmRSS", "VmHWM")."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("VmRSS", "VmHWM"):
            fields[name] = int(value.split()[0]) * 1024
    return fields


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


class Display:
    """One display server (Xvfb, or weston headless under Wayland) and one D-Bus session bus."""

    def __init__(self, size=(1920, 1080)):
        """`size`: the screen's, in pixels (room for a window at a desktop scale above 1)."""
        self.wayland = BACKEND == "wayland"
        self.size = size
        self.server = self._start_weston() if self.wayland else self._start_xvfb()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("dbus-daemon did not start")

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves, and refuses
        # connections while it does, so an app started just after the previous one ended would
        # fail with "cannot open display".
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return xvfb

    def _start_weston(self):
        # The compositor's socket lives in a folder of its own; each user's runtime folder gets
        # a link to it (see `env`).
        self.runtime = Path(tempfile.mkdtemp(prefix="pomelyn-wayland-"))
        self.runtime.chmod(0o700)
        socket = self.runtime / "wayland-0"
        weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=wayland-0",
             f"--width={self.size[0]}", f"--height={self.size[1]}", "--idle-time=0", "--no-config"],
            env={**os.environ, "XDG_RUNTIME_DIR": str(self.runtime)},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: socket.exists() or weston.poll() is not None, 20,
                     what="weston's socket")
        except AssertionError:
            weston.kill()
            raise
        if weston.poll() is not None:
            raise RuntimeError("weston did not start")
        self.display = str(socket)
        return weston

    def env(self, runtime):
        """The variables that send a client whose XDG_RUNTIME_DIR is `runtime` to this display."""
        if not self.wayland:
            return {"DISPLAY": self.display, "GDK_BACKEND": "x11"}
        # The web engine's sandbox lets its processes reach the compositor only at
        # $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, so the socket is linked in there.
        link = Path(runtime) / "wayland-0"
        if not link.exists():
            try:
                os.link(self.display, link)
            except OSError:
                link.symlink_to(self.display)
        return {"WAYLAND_DISPLAY": "wayland-0", "GDK_BACKEND": "wayland"}

    def _xtest(self, send):
        """Opens the display, lets `send(x11, xtst, display)` fake input events, flushes."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for f in (x11.XFlush, x11.XCloseDisplay):
            f.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError(f"cannot open display {self.display}")
        try:
            send(x11, xtst, display)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    def click(self, x, y):
        """A real mouse click (press and release of the left button) at screen point x, y."""
        def send(x11, xtst, display):
            xtst.XTestFakeMotionEvent(display, 0, x, y, 0)
            x11.XFlush(display)
            time.sleep(0.2)
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        self._xtest(send)

    def drag(self, start, end, steps=20):
        """A real drag with the left button from screen point `start` to `end`, in steps."""
        def send(x11, xtst, display):
            xtst.XTestFakeMotionEvent(display, 0, start[0], start[1], 0)
            x11.XFlush(display)
            time.sleep(0.2)
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            x11.XFlush(display)
            for i in range(1, steps + 1):
                time.sleep(0.05)
                x = start[0] + (end[0] - start[0]) * i // steps
                y = start[1] + (end[1] - start[1]) * i // steps
                xtst.XTestFakeMotionEvent(display, 0, x, y, 0)
                x11.XFlush(display)
            time.sleep(0.5)
            xtst.XTestFakeMotionEvent(display, 0, end[0] + 2, end[1] + 2, 0)
            x11.XFlush(display)
            time.sleep(0.5)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        self._xtest(send)

    KEY_NAMES = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space",
                 "\n": "Return"}

    def type(self, text):
        """Types `text` on the keyboard, key by key ("\n" is Return)."""
        def send(x11, xtst, display):
            shift = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Shift_L"))
            for char in text:
                keysym = x11.XStringToKeysym(self.KEY_NAMES.get(char, char).encode())
                code = x11.XKeysymToKeycode(display, keysym)
                shifted = x11.XKeycodeToKeysym(display, code, 0) != keysym
                if shifted:
                    xtst.XTestFakeKeyEvent(display, shift, 1, 0)
                xtst.XTestFakeKeyEvent(display, code, 1, 0)
                xtst.XTestFakeKeyEvent(display, code, 0, 0)
                if shifted:
                    xtst.XTestFakeKeyEvent(display, shift, 0, 0)
                x11.XFlush(display)
                time.sleep(0.03)
        self._xtest(send)

    def close(self):
        self.bus.stdout.close()
        for process in (self.bus, self.server):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if self.wayland:
            shutil.rmtree(self.runtime, ignore_errors=True)


class Bundle:
    """An installed-like tree: bin/pomelyn, share/pomelyn/bundle.ini, share/pomelyn/web/."""

    def __init__(self, root, page=None, files=None, version_ini=True, pages=PAGES):
        self.root = Path(root)
        self.binary = self.root / "bin" / "pomelyn"
        self.binary.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(BUNDLE / "bin" / "pomelyn", self.binary)
        self.share = self.root / "share" / "pomelyn"
        self.web = self.share / "web"
        # the translations, found beside the resource folder as in an installed prefix
        if (BUNDLE / "share" / "locale").is_dir():
            shutil.copytree(BUNDLE / "share" / "locale", self.root / "share" / "locale")
        if page is not None:
            shutil.copytree(Path(pages) / page, self.web)
            if version_ini:
                shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", self.share / "bundle.ini")
        for relative, content in (files or {}).items():
            path = self.share / relative
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content if isinstance(content, bytes) else content.encode())


class User:
    """A fresh home with its own XDG folders."""

    def __init__(self, root):
        self.root = Path(root)
        self.home = self.root / "home"
        self.data = self.root / "data"
        self.state = self.root / "state"
        self.config = self.root / "config"
        self.runtime = self.root / "runtime"
        self.tmp = self.root / "tmp"
        self.cache = self.root / "cache"
        for folder in (self.home, self.data, self.state, self.config, self.runtime, self.tmp):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)

    @property
    def store(self):
        return self.data / "Pomelyn" / "store"

    def read(self, key):
        """The stored text of `key` (a key made only of letters and digits), or None."""
        try:
            return (self.store / key).read_text()
        except FileNotFoundError:
            return None

    def read_json(self, key):
        text = self.read(key)
        return None if text is None else json.loads(text)

    def env(self, display):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND")) and k != "DISPLAY"}
        env.update({
            "HOME": str(self.home), "XDG_DATA_HOME": str(self.data),
            "XDG_STATE_HOME": str(self.state), "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.cache), "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.tmp), "DBUS_SESSION_BUS_ADDRESS": display.bus_address,
            "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory", **display.env(self.runtime),
        })
        return env

    def fake_browser(self):
        """Makes a program the default handler of http and https links; returns the file it
        appends each link it receives to."""
        log = self.root / "opened.txt"
        program = self.root / "fake-browser"
        program.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        program.chmod(0o755)
        apps = self.data / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "fake-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake Browser\n"
            f"Exec={program} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
            "x-scheme-handler/https=fake-browser.desktop\n")
        return log


class App:
    """One run of the binary. Use as a context manager: the process is ended on exit."""

    def __init__(self, bundle, user, display, args=(), cwd=None, env=None, umask=-1):
        """`env`: variables added to the user's environment, for this process only; `umask`:
        the process's umask (-1: the test's own)."""
        self.user = user
        self.display = display
        self.stdout_path = user.root / f"stdout-{time.monotonic_ns()}.txt"
        self.stderr_path = user.root / f"stderr-{time.monotonic_ns()}.txt"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen(
                [str(bundle.binary), *map(str, args)], env={**user.env(display), **(env or {})},
                cwd=cwd or user.home, stdout=out, stderr=err, start_new_session=True,
                umask=umask)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()

    @property
    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    @property
    def stdout(self):
        return self.stdout_path.read_text(errors="replace")

    def alive(self):
        return self.process.poll() is None

    def wait_store(self, key, timeout=30, predicate=lambda value: True):
        """Waits until the page has stored `key` with a value that satisfies `predicate`."""
        def ready():
            if not self.alive():
                raise AssertionError(
                    f"app ended with {self.process.returncode} while waiting for {key!r}:\n"
                    + self.stderr[-3000:])
            value = self.user.read(key)
            return value if value is not None and predicate(value) else None
        return wait_for(ready, timeout, what=f"store key {key!r}")

    def wait_json(self, key, timeout=30):
        return json.loads(self.wait_store(key, timeout))

    def quit(self, signum=signal.SIGTERM, timeout=15):
        """Asks the app to quit as the desktop would, and returns its exit status."""
        self.process.send_signal(signum)
        return self.process.wait(timeout)

    def descendants(self):
        """(pid, command name) of every process below the app."""
        children = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append((int(entry.name), name))
        found, todo = [], [self.process.pid]
        while todo:
            for pid, name in children.get(todo.pop(), []):
                found.append((pid, name))
                todo.append(pid)
        return found

    def action(self, name, *target):
        """Activates one of the application's actions over D-Bus, as the menu would."""
        parameter = "[<'%s'>]" % target[0] if target else "[]"
        subprocess.run(
            ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", APP_PATH,
             "--method", "org.gtk.Actions.Activate", name, parameter, "{}"],
            env=self.user.env(self.display), check=True, capture_output=True, timeout=10)


class AppTestCase(unittest.TestCase):
    """A test class with one display and session bus; each test has its own temp folder."""

    @classmethod
    def setUpClass(cls):
        if not (BUNDLE / "bin" / "pomelyn").exists():
            raise unittest.SkipTest(f"no built bundle at {BUNDLE}")
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="pomelyn-it-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def bundle(self, page=None, name="bundle", **kwargs):
        return Bundle(self.tmp / name, page, **kwargs)

    def game_bundle(self, script=None, name="bundle"):
        """The built game, with the test page's module `script` loaded at the end of its page."""
        bundle = self.bundle(name=name)
        shutil.copytree(BUNDLE / "share" / "pomelyn" / "web", bundle.web)
        shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
        if script:
            shutil.copy2(script, bundle.web / "js" / script.name)
            index = bundle.web / "index.html"
            index.write_text(index.read_text().replace(
                "</body>", f'<script type="module" src="js/{script.name}"></script>\n</body>'))
        return bundle

    def user(self, name="user"):
        return User(self.tmp / name)

    def xdo(self, *args):
        """Real input on the class's display: one xdotool command (X11 only)."""
        subprocess.run(["xdotool", *map(str, args)], env={"DISPLAY": self.display.display},
                       check=True, timeout=10)

    def launch(self, bundle, user, *args, display=None, **kwargs):
        """Starts the app; `display`: another display and session bus than the class's."""
        app = App(bundle, user, display or self.display, args, **kwargs)
        self.addCleanup(app.__exit__)
        return app

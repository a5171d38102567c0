"""Closing the main window the way a window manager asks for it (WM_DELETE_WINDOW) quits
through the same sequence as the Quit item: the page flushes, then the app ends."""

import json

from harness import AppTestCase, x11_only, wait_for
from x11 import Connection


@x11_only
class CloseTest(AppTestCase):
    def test_closing_the_window_lets_the_page_flush_and_ends_the_app(self):
        # (the page's flush, the longest the app may take to end)
        for flush, limit in (("ok", 10), ("hang", 10)):
            with self.subTest(flush=flush):
                user = self.user(f"user-{flush}")
                bundle = self.bundle("bridge", name=f"bundle-{flush}",
                                     files={"web/config.json": json.dumps({"flush": flush})})
                app = self.launch(bundle, user)
                app.wait_store("readies")
                with Connection(self.display.display) as x:
                    window = wait_for(lambda: x.find("Pomelyn"), 30, what="the window")
                    x.request_close(window)
                self.assertEqual(app.process.wait(limit), 0)
                self.assertEqual(user.read("flushed"), "true" if flush == "ok" else None)

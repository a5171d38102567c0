"""The dialogs the app shows for the page and the menu: the photo picker behind the page's file
input, and the About window."""

import json
import shutil
import subprocess
import time

from harness import BUNDLE, AppTestCase, x11_only, wait_for
from x11 import Connection

PICKER_TITLE = "Choose a photo to turn into a living puzzle"


def shown(x, title):
    """The window named `title` once it is mapped at its real size, ready for input."""
    window = x.find(title)
    return window if window and x.size(window)[0] > 1 else None


@x11_only
class DialogsTest(AppTestCase):
    def test_file_input_gets_nothing_and_the_typed_photo_comes_as_an_opened_photo(self):
        user = self.user()
        photo = user.tmp / "photo.png"
        subprocess.run(["convert", "-size", "64x48", "plasma:", f"png:{photo}"], check=True,
                       timeout=60)
        app = self.launch(self.bundle("picker"), user)
        app.wait_store("shown")
        with Connection(self.display.display) as x:
            self.display.click(600, 500)
            dialog = wait_for(lambda: shown(x, PICKER_TITLE), 15, what="the picker")
            x.request_close(dialog)
            app.wait_store("picker", predicate=lambda v: v == '["cancel"]')
            wait_for(lambda: x.find(PICKER_TITLE) is None, 10, what="the picker to close")

            # A second request gets a new picker: the first one was answered and is gone.
            self.display.click(600, 500)
            wait_for(lambda: shown(x, PICKER_TITLE), 15, what="the second picker")
            time.sleep(0.5)  # the dialog takes the keyboard focus once it is shown
            self.display.type(str(photo) + "\n")
            # The file input never gets the file: the photo goes through the app's own intake
            # and reaches the page as any photo opened with the app does.
            photos = json.loads(app.wait_store("photos"))
            events = app.wait_store("picker", predicate=lambda v: v == '["cancel","cancel"]')
        self.assertEqual(events, '["cancel","cancel"]')
        self.assertEqual([(p["name"], p["mime"]) for p in photos], [("photo.png", "image/png")])
        self.assertEqual(photos[0]["b64Length"], (photo.stat().st_size + 2) // 3 * 4)
        self.assertEqual(app.quit(), 0)

    def test_about_window_opens_from_the_menu_and_the_app_stays(self):
        user = self.user()
        app = self.launch(self.bundle("bridge"), user)
        app.wait_store("readies")
        with Connection(self.display.display) as x:
            app.action("about")
            wait_for(lambda: x.find("About Pomelyn"), 15, what="the About window")
            app.action("about")  # a second time shows the same window, not another
            self.assertTrue(app.alive())
        self.assertEqual(app.quit(), 0)

    def test_about_window_shows_the_app_icon_kept_beside_the_resources(self):
        # As in the build tree: the icon only in share/icons beside share/pomelyn, unknown to the
        # desktop's icon theme. Its jigsaw piece is a warm orange that neither the dark dialog
        # nor GTK's "missing image" stand-in has.
        bundle = self.bundle("bridge")
        shutil.copytree(BUNDLE / "share" / "icons", bundle.root / "share" / "icons")
        app = self.launch(bundle, self.user())
        app.wait_store("readies")

        def orange(pixels):
            return sum(1 for r, g, b in pixels if r > 200 and 100 < g < 230 and b < 140)

        with Connection(self.display.display) as x:
            app.action("about")
            about = wait_for(lambda: x.find("About Pomelyn"), 15, what="the About window")
            wait_for(lambda: orange(x.pixels(about)) > 1000, 15, what="the icon in the About window")
        self.assertEqual(app.quit(), 0)

"""The desktop's settings reach the page: GTK's settings (a settings.ini in the user's config
folder) and the settings portal's colour scheme (a stand-in portal on the test's session bus),
at launch and when the portal's value changes while the app runs. The page also hears that
there is no haptic feedback."""

import json
import subprocess
from pathlib import Path

from harness import AppTestCase, wait_for

# The system's Python, which has GLib's bindings (python3-gi), whichever runs the tests.
PYTHON_GI = "/usr/bin/python3"
PORTAL = Path(__file__).with_name("fake_portal.py")


def said(scheme, reduced):
    # the tests run in the C locale (gtk_settings): no language
    return {"colorScheme": scheme, "reducedMotion": reduced, "haptics": False, "languages": []}


class DesktopSettingsTest(AppTestCase):
    def gtk_settings(self, user, prefer_dark=None, animations=None, theme=None):
        """The user's GTK settings as a desktop keeps them: settings.ini (read on X11 and
        Wayland) and, for what GTK reads from GSettings on Wayland, the GSettings key file.
        Returns the environment that makes GSettings read that file."""
        ini = {"gtk-application-prefer-dark-theme": prefer_dark,
               "gtk-enable-animations": animations, "gtk-theme-name": theme}
        folder = user.config / "gtk-4.0"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "settings.ini").write_text("[Settings]\n" + "".join(
            f"{key}={int(value) if isinstance(value, bool) else value}\n"
            for key, value in ini.items() if value is not None))
        keys = {"enable-animations": None if animations is None else str(animations).lower(),
                "gtk-theme": None if theme is None else f"'{theme}'"}
        folder = user.config / "glib-2.0" / "settings"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "keyfile").write_text("[org/gnome/desktop/interface]\n" + "".join(
            f"{key}={value}\n" for key, value in keys.items() if value is not None))
        return {"GSETTINGS_BACKEND": "keyfile", "LC_ALL": "C.UTF-8", "LANGUAGE": ""}

    def portal(self, user, value):
        """Starts the stand-in portal with color-scheme `value`; returns it once it is ready."""
        portal = subprocess.Popen([PYTHON_GI, str(PORTAL), str(value)], env=user.env(self.display),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (portal.kill(), portal.wait(), portal.stdin.close(),
                                 portal.stdout.close()))
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        return portal

    def heard(self, app, count):
        """What the page heard, once it has heard `count` things."""
        return json.loads(app.wait_store(
            "desktop", predicate=lambda text: len(json.loads(text)) >= count))

    def test_gtk_settings_reach_the_page_at_launch(self):
        # (settings.ini values, what the page hears)
        rows = [
            ({}, said("", False)),
            ({"prefer_dark": True, "animations": False}, said("dark", True)),
            ({"theme": "Adwaita-dark"}, said("dark", False)),
            ({"theme": "Adwaita", "animations": True}, said("", False)),
        ]
        bundle = self.bundle("desktop")
        for i, (values, expected) in enumerate(rows):
            with self.subTest(values=values):
                user = self.user(f"user{i}")
                app = self.launch(bundle, user, env=self.gtk_settings(user, **values))
                heard = self.heard(app, 1)
                self.assertEqual(app.quit(), 0)
                self.assertEqual(heard, [expected])

    def test_the_portals_colour_scheme_wins_and_its_changes_reach_the_running_page(self):
        user = self.user()
        env = self.gtk_settings(user, prefer_dark=True)
        portal = self.portal(user, 2)  # prefers light
        app = self.launch(self.bundle("desktop"), user, env=env)
        # The portal answers after the launch: the page hears "light" at start or right after.
        wait_for(lambda: self.heard(app, 1)[-1] == said("light", False), 30,
                 what="the portal's light preference")
        for value, expected in [(1, said("dark", False)), (0, said("dark", False)),
                                (2, said("light", False)), (0, said("dark", False))]:
            before = self.heard(app, 1)
            portal.stdin.write(f"{value}\n")
            portal.stdin.flush()
            self.assertEqual(portal.stdout.readline().split(), ["changed", str(value)])
            if before[-1] != expected:
                self.assertEqual(self.heard(app, len(before) + 1)[-1], expected)
        # no preference from the portal (0) leaves GTK's dark preference in charge, and a value
        # that changes nothing the page sees is not sent again
        heard = self.heard(app, 1)
        self.assertEqual(heard[-2:], [said("light", False), said("dark", False)])
        self.assertEqual(app.quit(), 0)

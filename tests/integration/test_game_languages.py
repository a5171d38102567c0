"""The game's screens in the player's language, checked in the DOM of each screen (home,
Settings, the new-puzzle dialog, a game with a holder and the board's announcement, a toast,
the picture, paused, the puzzle finished, and home with the record it left) by a script the
test adds to the real game (pages/game_languages/langcheck.js).

A test language, made here from the German catalogue's keys, wraps every text in ⟦ ⟧ and makes
it a third longer, as translations often are: a text a player can see or hear without the
marks escaped translation, and an element whose text no longer fits is cut off. Under X the
screens are captured too (import), with their texts drawn and transparent: each text's closing
mark has to show on the screen. With LANGUAGE=de the same screens are German."""

import json
import re
import shutil
import subprocess
import time
import unittest
from pathlib import Path

import x11
from harness import BUNDLE, AppTestCase, wait_for, x11_only

HERE = Path(__file__).resolve().parent
GAME = BUNDLE / "share" / "pomelyn" / "web"
GERMAN = json.loads((HERE.parents[1] / "web" / "locale" / "de.json").read_text())


def marked(english):
    return "⟦" + english + "·" * (len(english) // 3) + "⟧"


class Capture(x11.Capture):
    """One capture of the whole X screen, 8-bit RGB."""

    def drawn(self, other, box):
        """Whether any pixel in `box` (left, top, right, bottom) differs from `other`'s."""
        left, top, right, bottom = (max(0, box[0]), max(0, box[1]), min(self.width, box[2]),
                                    min(self.height, box[3]))
        for y in range(top, bottom):
            start, end = 3 * (y * self.width + left), 3 * (y * self.width + right)
            mine, theirs = self.data[start:end], other.data[start:end]
            if any(abs(a - b) > 24 for a, b in zip(mine, theirs)):
                return True
        return False


class GameLanguagesTest(AppTestCase):
    def run_check(self, language, catalogues=None, screens=False):
        """The screens' texts as the page sees them; with `screens`, the texts whose closing
        mark is not drawn on the X screen too (see `read_screens`)."""
        bundle = self.bundle()
        shutil.copytree(GAME, bundle.web)
        (bundle.web / "js" / "langcheck.js").write_bytes(
            (HERE / "pages" / "game_languages" / "langcheck.js").read_bytes())
        scripts = '<script type="module" src="js/langcheck.js"></script>'
        if screens:
            (bundle.web / "js" / "screens.js").write_text("window.langcheckScreens = true;\n")
            scripts = '<script type="module" src="js/screens.js"></script>\n' + scripts
        index = bundle.web / "index.html"
        index.write_text(index.read_text().replace("</head>", scripts + "\n</head>"))
        for name, catalogue in (catalogues or {}).items():
            (bundle.web / "locale" / f"{name}.json").write_text(
                json.dumps(catalogue, ensure_ascii=False))
        shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
        user = self.user()
        app = self.launch(bundle, user, env={"LANG": "C.UTF-8", "LANGUAGE": language})
        unseen = self.read_screens(app) if screens else None
        seen = app.wait_json("langcheck", timeout=120)
        self.assertEqual(app.quit(), 0)
        self.assertNotIn("error", seen)
        return (seen, unseen) if screens else seen

    def read_screens(self, app):
        """Captures each screen the page shows twice, its texts drawn and transparent (the page
        waits for F8 after each), and returns the texts whose closing mark, where the page
        says it is, differs in no pixel between the two: cut off, or hidden under something."""
        env = {"DISPLAY": self.display.display}

        def xdo(*args):
            subprocess.run(["xdotool", *map(str, args)], env=env, check=True, timeout=10)
        def calibrated():  # the pointer moved over the page once it listens
            xdo("mousemove", 700, 500)
            xdo("mousemove", 701, 500)
            return app.user.read_json("shotcalib")
        calib = wait_for(calibrated, 60, interval=0.5, what="the page's place on the screen")
        left, top = 701 - calib["x"], 500 - calib["y"]
        # keys go to the window under the pointer; its page's bottom left corner hovers nothing
        xdo("mousemove", left + 2, top + calib["height"] - 2)
        unseen, n, ink = [], 0, None
        self.marks_checked = 0
        while True:
            def next_shot():
                if app.user.read("langcheck") is not None:
                    return "done"
                shot = app.user.read_json("shot")
                return shot if shot and shot["n"] == n + 1 else None
            shot = wait_for(next_shot, 120, what=f"the page's screen {n + 1}")
            if shot == "done":
                return unseen
            n += 1
            if shot["phase"] == "ink":
                time.sleep(0.5)  # the page's last paint reaches the screen
                ink, marks = Capture(self.display.display), shot["marks"]
            else:
                self.marks_checked += len(marks)
                boxes = [(int(left + m["x"]), int(top + m["y"]), int(left + m["x"] + m["w"] + 0.999),
                          int(top + m["y"] + m["h"] + 0.999)) for m in marks]
                # a loaded machine paints late: a mark counts as unseen once it stays so
                for _ in range(10):
                    blank = Capture(self.display.display)
                    missing = [m for m, box in zip(marks, boxes) if not ink.drawn(blank, box)]
                    if not missing:
                        break
                    time.sleep(0.5)
                unseen += [f"{shot['screen']}: {m['text']!r} ({m['where']})" for m in missing]
            xdo("key", "F8")

    def test_no_text_escapes_translation_or_is_cut_off(self):
        seen = self.run_check("xx", {"xx": {key: marked(key) for key in GERMAN}})
        escaped = [f"{s['screen']}: {t['text']!r} ({t['where']})" for s in seen for t in s["texts"]
                   if not (t["text"].startswith("⟦") and t["text"].endswith("⟧"))]
        clipped = [f"{s['screen']}: {c['text']!r} ({c['where']})" for s in seen
                   for c in s["clipped"]]
        self.assertEqual([s["screen"] for s in seen][:3], ["home", "settings", "new puzzle"])
        self.assertGreater(sum(len(s["texts"]) for s in seen), 100)
        self.assertEqual(escaped, [], "\n".join(escaped))
        self.assertEqual(clipped, [], "\n".join(clipped))

    @x11_only
    @unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"),
                         "needs xdotool and ImageMagick's import")
    def test_no_marked_text_is_cut_off_on_the_screen(self):
        # what the player sees: each text's closing mark is drawn on the X screen
        seen, unseen = self.run_check("xx", {"xx": {key: marked(key) for key in GERMAN}},
                                      screens=True)
        self.assertGreater(self.marks_checked, 40)
        self.assertEqual(unseen, [], "\n".join(unseen))

    def test_german_screens(self):
        seen = {s["screen"]: {t["text"] for t in s["texts"]} for s in self.run_check("de")}
        expected = {
            "home": {"Ihre Fotos", "Beispiele", "Foto hinzufügen", "Pampelmusenhain"},
            "settings": {"Einstellungen", "Teile für ein neues Puzzle", "Nussbaum", "Ton"},
            "new puzzle": {"Abbrechen", "Starten", "Gedrehte Teile", "Schnitt"},
            "game": {"Zurück zu den Fotos", "Schalen", "Schale 1"},
            "paused": {"Pause", "Weiterspielen"},
            "finished": {"Puzzle fertig!", "Ihre erste Zeit für dieses Puzzle"},
            "home, a record": {"Bestzeiten", "Bestzeit"},
        }
        for screen, texts in expected.items():
            self.assertLessEqual(texts, seen[screen], screen)
        self.assertTrue([t for t in seen["home, a record"] if re.fullmatch(r"\d+ Teile · einmal gespielt", t)],
                        seen["home, a record"])
        announced = [t for t in seen["game"] if t.startswith("Puzzlebrett: ")]
        self.assertTrue(announced, seen["game"])
        self.assertNotIn("Haptik", seen["settings"])  # no haptic feedback on a desktop

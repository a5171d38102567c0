"""The game's screens in the player's language, checked in the DOM of each screen (home,
Settings, the new-puzzle dialog, a game with a holder and the board's announcement, a toast,
the picture, paused and the finished dialog's fixed texts) by a script the test adds to the
real game (pages/game_languages/langcheck.js).

A test language, made here from the German catalogue's keys, wraps every text in ⟦ ⟧ and makes
it a third longer, as translations often are: a text a player can see or hear without the
marks escaped translation, and an element whose text no longer fits is cut off. With
LANGUAGE=de the same screens are German."""

import json
import shutil
from pathlib import Path

from harness import BUNDLE, AppTestCase

HERE = Path(__file__).resolve().parent
GAME = BUNDLE / "share" / "pomelyn" / "web"
GERMAN = json.loads((HERE.parents[1] / "web" / "locale" / "de.json").read_text())


def marked(english):
    return "⟦" + english + "·" * (len(english) // 3) + "⟧"


class GameLanguagesTest(AppTestCase):
    def run_check(self, language, catalogues=None):
        bundle = self.bundle()
        shutil.copytree(GAME, bundle.web)
        (bundle.web / "js" / "langcheck.js").write_bytes(
            (HERE / "pages" / "game_languages" / "langcheck.js").read_bytes())
        index = bundle.web / "index.html"
        index.write_text(index.read_text().replace(
            "</head>", '<script type="module" src="js/langcheck.js"></script>\n</head>'))
        for name, catalogue in (catalogues or {}).items():
            (bundle.web / "locale" / f"{name}.json").write_text(
                json.dumps(catalogue, ensure_ascii=False))
        shutil.copy2(BUNDLE / "share" / "pomelyn" / "bundle.ini", bundle.share / "bundle.ini")
        user = self.user()
        app = self.launch(bundle, user, env={"LANG": "C.UTF-8", "LANGUAGE": language})
        seen = app.wait_json("langcheck", timeout=120)
        self.assertEqual(app.quit(), 0)
        self.assertNotIn("error", seen)
        return seen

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

    def test_german_screens(self):
        seen = {s["screen"]: {t["text"] for t in s["texts"]} for s in self.run_check("de")}
        expected = {
            "home": {"Ihre Fotos", "Beispiele", "Foto hinzufügen", "Pampelmusenhain"},
            "settings": {"Einstellungen", "Teile für ein neues Puzzle", "Nussbaum", "Ton"},
            "new puzzle": {"Abbrechen", "Starten", "Gedrehte Teile", "Schnitt"},
            "game": {"Zurück zu den Fotos", "Schalen", "Schale 1"},
            "paused": {"Pause", "Weiterspielen"},
        }
        for screen, texts in expected.items():
            self.assertLessEqual(texts, seen[screen], screen)
        announced = [t for t in seen["game"] if t.startswith("Puzzlebrett: ")]
        self.assertTrue(announced, seen["game"])
        self.assertNotIn("Haptik", seen["settings"])  # no haptic feedback on a desktop

// The menu bar as data, and the script that hands a command word to the page.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/AppName.h"
#include "base/Translate.h"
#include "shell/AppDelegate.h"

namespace pomelyn {
namespace {

// An item of the desktop's own action `action`; `accel` is its shortcut as a GTK accelerator.
MenuItem item(std::string title, std::string action, std::string accel = {}) {
  MenuItem entry;
  entry.title = std::move(title);
  entry.action = std::move(action);
  entry.accel = std::move(accel);
  return entry;
}

// An item that hands the command word `word` to the page.
MenuItem pageCommand(std::string title, std::string word, std::string accel = {}) {
  // Page commands share the action "menuCmd"; the word in represented tells them apart, and
  // AppDelegate::menuCmd compares an incoming word with that field before it runs a script.
  MenuItem entry = item(std::move(title), "menuCmd", std::move(accel));
  entry.represented = std::move(word);
  return entry;
}

MenuItem separator() {
  MenuItem entry;
  entry.separator = true;
  return entry;
}

Menu sub(std::string title, std::vector<MenuItem> items) {
  return Menu{std::move(title), std::move(items)};
}

}  // namespace

// Builds a fresh copy on each call. The delegate installs one at launch and menuCmd keeps another
// to check words against, so a pageCommand added here both shows the item and lets its word
// through: "addPhoto" matches and becomes a call of Pomelyn.menu('addPhoto').
std::vector<Menu> buildMenu() {
  const std::string name = appName;
  // Held in a local because item() has no parameter for enabled; the flag is cleared before the
  // entry is copied into the list.
  MenuItem hideOthers = item(tr("Hide Others"), "hideOthers", "<Control><Alt>h");
  hideOthers.enabled = false;  // the desktop has no such command
  return {
      sub(name, {item(tr("About %s", name), "about"), separator(),
                 pageCommand(tr("Settings\u2026"), "prefs", "<Control>comma"), separator(),
                 item(tr("Hide %s", name), "hide", "<Control>h"), hideOthers,
                 item(tr("Show All"), "showAll"), separator(),
                 item(tr("Quit %s", name), "quit", "<Control>q")}),
      sub(tr("File"), {pageCommand(tr("Add a Photo\u2026"), "addPhoto", "<Control>o"),
                       pageCommand(tr("Back to Home"), "home", "<Control><Shift>h"), separator(),
                       item(tr("Close Window"), "close", "<Control>w")}),
      sub(tr("Edit"),
          {item(tr("Copy"), "copy", "<Control>c"), item(tr("Paste"), "paste", "<Control>v"),
           item(tr("Select All"), "selectAll", "<Control>a")}),
      sub(tr("Puzzle"),
          {pageCommand(tr("Show the Picture  (P)"), "preview"),
           pageCommand(tr("Edge Pieces Only  (E)"), "edges"),
           pageCommand(tr("Tidy the Pieces  (T)"), "tidy"), pageCommand(tr("Hint  (H)"), "hint"),
           pageCommand(tr("Picture in the Tray  (G)"), "ghost"),
           pageCommand(tr("Fit to Window  (F)"), "fit"), separator(),
           item(tr("Enter Full Screen"), "fullScreen", "F11")}),
      sub(tr("Window"), {item(tr("Minimize"), "minimize", "<Control>m"), item(tr("Zoom"), "zoom")}),
  };
}

// The word goes between the quotes unescaped, so it must be one of buildMenu's own words, which
// menuCmd checks before calling. The && skips the call when Pomelyn has no menu function.
std::string menuScript(const std::string& word) {
  return "Pomelyn.menu && Pomelyn.menu('" + word + "')";
}

// Blank lines divide the three parts. The first is not passed through tr, so it reads the same in
// every language.
std::string credits() {
  return "Pomelyn Studio \u00b7 https://pomelyn.example.org\n\n" +
         tr("No ads. No tracking. Works offline.") + "\n\n" +
         tr("Made with three.js (MIT). Fonts: Fredoka and Baloo Bhaijaan 2 (SIL Open Font "
            "License); their licences are in the app (share/pomelyn/web/fonts, web/lib).");
}

}  // namespace pomelyn

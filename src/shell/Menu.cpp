/*
 * Builds the menu bar as data and carries a chosen command to the page. An entry starts from a key
 * and a modifier mask, which are turned into a GTK accelerator while the raw pair stays in the
 * entry. Page commands share one action and differ in their word; menuCmd looks that word up in
 * the same menu data and, on a match, has the web view evaluate a script naming it. The About
 * panel's text is put together here too.
 */
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/AppName.h"
#include "base/Translate.h"
#include "shell/AppDelegate.h"

namespace pomelyn {
namespace {

// One bit each, so that modifiers combine with | and are tested with &: command | shift is
// 0x120000.
constexpr unsigned command = 0x100000;
constexpr unsigned shift = 0x20000;
constexpr unsigned control = 0x40000;
constexpr unsigned option = 0x80000;

// The key equivalent as a GTK accelerator: Command is Ctrl, Option is Alt; Command-Control-F
// (full screen) is F11, the desktop's usual key for it.
std::string accelerator(const std::string& key, unsigned modifiers) {
  // The mask defaults to command even for items without a key; leaving here keeps them from
  // getting a bare "<Control>".
  if (key.empty()) return {};
  // Must come before the general case, which would turn this pair into "<Control>f".
  if ((modifiers & (command | control)) == (command | control) && key == "f") return "F11";
  std::string accel;
  if (modifiers & command) accel += "<Control>";
  if (modifiers & shift) accel += "<Shift>";
  if (modifiers & option) accel += "<Alt>";
  // The comma is spelled out as GTK's key name: "," with command gives "<Control>comma", and "h"
  // with command | shift gives "<Control><Shift>h".
  return accel + (key == "," ? "comma" : key);
}

MenuItem item(std::string title, std::string action, std::string key = {},
              unsigned modifiers = command) {
  MenuItem entry;
  entry.title = std::move(title);
  entry.action = std::move(action);
  // Reads key, so it has to run before the next line moves key away.
  entry.accel = accelerator(key, modifiers);
  entry.key = std::move(key);
  entry.modifiers = modifiers;
  // Tests entry.action because the action parameter has already been moved from.
  entry.targetsDelegate = entry.action == "menuCmd" || entry.action == "about";
  return entry;
}

MenuItem pageCommand(std::string title, std::string word, std::string key = {},
                     unsigned modifiers = command) {
  MenuItem entry = item(std::move(title), "menuCmd", std::move(key), modifiers);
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

std::vector<Menu> buildMenu() {
  const std::string name = appName;
  // Command | option gives "<Control><Alt>h". The entry is a local so that it can be disabled
  // before it is copied into the list.
  MenuItem hideOthers = item(tr("Hide Others"), "hideOthers", "h", command | option);
  hideOthers.enabled = false;  // the desktop has no such command
  return {
      sub(name,
          {item(tr("About %s", name), "about"), separator(),
           pageCommand(tr("Settings\u2026"), "prefs", ","), separator(),
           item(tr("Hide %s", name), "hide", "h"), hideOthers, item(tr("Show All"), "showAll"),
           separator(), item(tr("Quit %s", name), "quit", "q")}),
      sub(tr("File"), {pageCommand(tr("Add a Photo\u2026"), "addPhoto", "o"),
                       pageCommand(tr("Back to Home"), "home", "h", command | shift), separator(),
                       item(tr("Close Window"), "close", "w")}),
      sub(tr("Edit"), {item(tr("Copy"), "copy", "c"), item(tr("Paste"), "paste", "v"),
                       item(tr("Select All"), "selectAll", "a")}),
      sub(tr("Puzzle"),
          {pageCommand(tr("Show the Picture  (P)"), "preview"),
           pageCommand(tr("Edge Pieces Only  (E)"), "edges"),
           pageCommand(tr("Tidy the Pieces  (T)"), "tidy"), pageCommand(tr("Hint  (H)"), "hint"),
           pageCommand(tr("Picture in the Tray  (G)"), "ghost"),
           pageCommand(tr("Fit to Window  (F)"), "fit"), separator(),
           item(tr("Enter Full Screen"), "fullScreen", "f", command | control)}),
      sub(tr("Window"), {item(tr("Minimize"), "minimize", "m"), item(tr("Zoom"), "zoom")}),
  };
}

std::string menuScript(const std::string& word) {
  return "Pomelyn.menu && Pomelyn.menu('" + word + "')";
}

void AppDelegate::menuCmd(const std::optional<std::string>& word) {
  // The web view is null until launch creates it; a command that comes earlier is dropped, not
  // queued.
  if (!word || web == nullptr) return;
  // Only the words of the menu's own items are handed to the page, whoever activates the
  // action (the menu, a shortcut, or another process over D-Bus): nothing else is ever spliced
  // into the page script.
  static const std::vector<Menu> menus = buildMenu();
  for (const Menu& menu : menus) {
    for (const MenuItem& item : menu.items) {
      // Stops at the first match; a word that matches no item falls out of both loops and does
      // nothing.
      if (item.represented == *word) return web->evaluate(menuScript(*word));
    }
  }
}

std::string credits() {
  return "Pomelyn Studio \u00b7 https://pomelyn.example.org\n\n" +
         tr("No ads. No tracking. Works offline.") + "\n\n" +
         tr("Made with three.js (MIT). Fonts: Fredoka and Baloo Bhaijaan 2 (SIL Open Font "
            "License); their licences are in the app (share/pomelyn/web/fonts, web/lib).");
}

void AppDelegate::showAbout() {
  // Without a bundle version the panel is given an empty string.
  platform.desktop.showAbout({appName, platform.desktop.bundleVersion().value_or(""), credits()});
  platform.desktop.present();
}

}  // namespace pomelyn

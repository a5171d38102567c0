#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/AppName.h"
#include "shell/AppDelegate.h"

namespace pomelyn {
namespace {

constexpr unsigned command = 0x100000;
constexpr unsigned shift = 0x20000;
constexpr unsigned control = 0x40000;
constexpr unsigned option = 0x80000;

// The key equivalent as a GTK accelerator: Command is Ctrl, Option is Alt; Command-Control-F
// (full screen) is F11, the desktop's usual key for it.
std::string accelerator(const std::string& key, unsigned modifiers) {
  if (key.empty()) return {};
  if ((modifiers & (command | control)) == (command | control) && key == "f") return "F11";
  std::string accel;
  if (modifiers & command) accel += "<Control>";
  if (modifiers & shift) accel += "<Shift>";
  if (modifiers & option) accel += "<Alt>";
  return accel + (key == "," ? "comma" : key);
}

MenuItem item(std::string title, std::string action, std::string key = {},
              unsigned modifiers = command) {
  MenuItem entry;
  entry.title = std::move(title);
  entry.action = std::move(action);
  entry.accel = accelerator(key, modifiers);
  entry.key = std::move(key);
  entry.modifiers = modifiers;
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
  MenuItem hideOthers = item("Hide Others", "hideOthers", "h", command | option);
  hideOthers.enabled = false;  // the desktop has no such command
  return {
      sub(name,
          {item("About " + name, "about"), separator(), pageCommand("Settings\u2026", "prefs", ","),
           separator(), item("Hide " + name, "hide", "h"), hideOthers, item("Show All", "showAll"),
           separator(), item("Quit " + name, "quit", "q")}),
      sub("File", {pageCommand("Add a Photo\u2026", "addPhoto", "o"),
                   pageCommand("Back to Home", "home", "h", command | shift), separator(),
                   item("Close Window", "close", "w")}),
      sub("Edit", {item("Copy", "copy", "c"), item("Paste", "paste", "v"),
                   item("Select All", "selectAll", "a")}),
      sub("Puzzle", {pageCommand("Show the Picture  (P)", "preview"),
                     pageCommand("Edge Pieces Only  (E)", "edges"),
                     pageCommand("Tidy the Pieces  (T)", "tidy"), pageCommand("Hint  (H)", "hint"),
                     pageCommand("Picture in the Tray  (G)", "ghost"),
                     pageCommand("Fit to Window  (F)", "fit"), separator(),
                     item("Enter Full Screen", "fullScreen", "f", command | control)}),
      sub("Window", {item("Minimize", "minimize", "m"), item("Zoom", "zoom")}),
  };
}

std::string menuScript(const std::string& word) {
  return "Pomelyn.menu && Pomelyn.menu('" + word + "')";
}

void AppDelegate::menuCmd(const std::optional<std::string>& word) {
  if (!word || web == nullptr) return;
  // Only the words of the menu's own items are handed to the page, whoever activates the
  // action (the menu, a shortcut, or another process over D-Bus): nothing else is ever spliced
  // into the page script.
  static const std::vector<Menu> menus = buildMenu();
  for (const Menu& menu : menus) {
    for (const MenuItem& item : menu.items) {
      if (item.represented == *word) return web->evaluate(menuScript(*word));
    }
  }
}

std::string credits() {
  return "Pomelyn Studio \u00b7 https://pomelyn.example.org\n\n"
         "No ads. No tracking. Works offline.\n\n"
         "Made with three.js (MIT). Fonts: Fredoka and Baloo Bhaijaan 2 (SIL Open Font License); "
         "their licences are in the app (share/pomelyn/web/fonts, web/lib).";
}

void AppDelegate::showAbout() {
  platform.desktop.showAbout({appName, platform.desktop.bundleVersion().value_or(""), credits()});
  platform.desktop.present();
}

}  // namespace pomelyn

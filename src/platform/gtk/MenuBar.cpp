/*
 * Turns the core's menus into a GTK menu model and carries each activated item back to
 * MenuActions. install() walks the menus once, building sections and submenus, setting
 * accelerators, and registering a GSimpleAction on the application for each new action name. When
 * GTK activates one, onAction() unpacks the command word and perform() looks the action's name up
 * in a static table whose row makes the call. The same table decides in addAction() whether an
 * action can be enabled, so names must match its rows exactly.
 */
#include "platform/gtk/MenuBar.h"

namespace pomelyn::gtk {
namespace {

using Word = std::optional<std::string>;

// One row of the action table: an action's name and what it does, with the item's command word
// when it carries one.
struct ActionEntry {
  std::string_view name;
  void (*activate)(MenuActions& actions, const Word& word);
};

// Several names may share one effect: "close" quits just as "quit" does, and "hide" minimizes.
// Only "menuCmd" passes the word on; the other rows ignore it.
constexpr ActionEntry actionEntries[] = {
    {"menuCmd", [](MenuActions& a, const Word& word) { a.pageCommand(word); }},
    {"about", [](MenuActions& a, const Word&) { a.openAbout(); }},
    {"quit", [](MenuActions& a, const Word&) { a.quit(); }},
    {"close", [](MenuActions& a, const Word&) { a.quit(); }},
    {"hide", [](MenuActions& a, const Word&) { a.minimize(); }},
    {"minimize", [](MenuActions& a, const Word&) { a.minimize(); }},
    {"showAll", [](MenuActions& a, const Word&) { a.showAll(); }},
    {"fullScreen", [](MenuActions& a, const Word&) { a.toggleFullscreen(); }},
    {"zoom", [](MenuActions& a, const Word&) { a.toggleMaximized(); }},
    {"copy", [](MenuActions& a, const Word&) { a.copy(); }},
    {"paste", [](MenuActions& a, const Word&) { a.paste(); }},
    {"selectAll", [](MenuActions& a, const Word&) { a.selectAll(); }},
};

const ActionEntry* findAction(std::string_view name) {
  for (const ActionEntry& entry : actionEntries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Menu labels are mnemonics in GTK: a literal underscore is written twice.
std::string menuLabel(const std::string& title) {
  std::string label;
  for (char c : title) {
    // A single underscore would be swallowed as the mark of a mnemonic: "a_b" becomes "a__b",
    // which GTK shows as "a_b".
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

}  // namespace

bool MenuBar::performs(std::string_view name) {
  return findAction(name) != nullptr;
}

bool MenuBar::perform(MenuActions& actions, std::string_view name, const Word& word) {
  const ActionEntry* entry = findAction(name);
  if (entry == nullptr) return false;
  entry->activate(actions, word);
  return true;
}

void MenuBar::onAction(GSimpleAction* action, GVariant* parameter) noexcept {
  guarded("menu action", [&] {
    Word word;
    if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
      // The string belongs to the variant, so it is copied into the word. An action without a
      // parameter leaves the word empty.
      word = g_variant_get_string(parameter, nullptr);
    }
    perform(actions, g_action_get_name(G_ACTION(action)), word);
  });
}

void MenuBar::addAction(GtkApplication* app, const MenuItem& item) {
  // One action per name, however many items use it; an item's command word is the action's
  // parameter.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), item.action.c_str())) return;
  // The first item of a name fixes the action's parameter type and enabled state, so items sharing
  // a name must agree on whether they carry a word.
  auto action = GObjectPtr<GSimpleAction>::adopt(
      g_simple_action_new(item.action.c_str(), item.represented ? G_VARIANT_TYPE_STRING : nullptr));
  g_simple_action_set_enabled(action.get(), item.enabled && performs(item.action));
  connections.push_back(connect<&MenuBar::onAction>(action.get(), "activate", this));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

void MenuBar::install(GtkApplication* app, const std::vector<Menu>& menus) {
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Menu& menu : menus) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators split a menu into sections, which GTK draws with a line between them.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
    // An empty section is not appended, so leading, trailing or doubled separators draw no stray
    // lines. A fresh model is needed each time, because the submenu keeps referring to the one
    // appended.
    auto closeSection = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
      }
      section = GObjectPtr<GMenu>::adopt(g_menu_new());
    };
    for (const MenuItem& item : menu.items) {
      if (item.separator) {
        closeSection();
        continue;
      }
      const std::string action = "app." + item.action;
      auto entry =
          GObjectPtr<GMenuItem>::adopt(g_menu_item_new(menuLabel(item.title).c_str(), nullptr));
      // This variant is floating and the menu item takes it over, so it needs no holder here.
      GVariant* target =
          item.represented ? g_variant_new_string(item.represented->c_str()) : nullptr;
      g_menu_item_set_action_and_target_value(entry.get(), action.c_str(), target);
      g_menu_append_item(section.get(), entry.get());
      if (auto accel = parsableAccelerator(item.accel); accel && !item.accel.empty()) {
        // Printing the name takes no ownership, so this second variant is sunk and held until the
        // end of the block.
        auto word = item.represented ? RefPtr<GVariant>::adopt(g_variant_ref_sink(
                                           g_variant_new_string(item.represented->c_str())))
                                     : RefPtr<GVariant>();
        // The word is part of the name, so items sharing an action keep separate keys:
        // "app.menuCmd" with the word "open" gives "app.menuCmd::open".
        GCharPtr detailed(g_action_print_detailed_name(action.c_str(), word.get()));
        const char* accels[] = {accel->c_str(), nullptr};
        gtk_application_set_accels_for_action(app, detailed.get(), accels);
      }
      addAction(app, item);
    }
    // The last section has no separator after it to close it.
    closeSection();
    g_menu_append_submenu(bar.get(), menuLabel(menu.title).c_str(), G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

std::optional<std::string> parsableAccelerator(const std::string& accel) {
  std::string text = accel;
  const size_t keyStart = accel.rfind('>') == std::string::npos ? 0 : accel.rfind('>') + 1;
  const std::string key = accel.substr(keyStart);
  // Letters and digits are their own key names, and longer keys such as "F5" are already names.
  // For "<Control>," the key starts at 9 and is ",", which becomes "comma".
  if (key.size() == 1 && !g_ascii_isalnum(key[0])) {
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
    if (name) text = accel.substr(0, keyStart) + name;
  }
  guint keyval = 0;
  GdkModifierType modifiers{};
  // The parse serves only as a check; its key and modifiers are dropped and the text is returned.
  if (!gtk_accelerator_parse(text.c_str(), &keyval, &modifiers)) return std::nullopt;
  return text;
}

}  // namespace pomelyn::gtk

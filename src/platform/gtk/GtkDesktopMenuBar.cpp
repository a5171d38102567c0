#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/Menu.h"

namespace pomelyn::gtk {
namespace {

// Menu labels are mnemonics in GTK: a literal underscore is written twice.
std::string menuLabel(const std::string& title) {
  std::string label;
  for (char c : title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

}  // namespace

std::optional<std::string> parsableAccelerator(const std::string& accel) {
  std::string text = accel;
  const size_t keyStart = accel.rfind('>') == std::string::npos ? 0 : accel.rfind('>') + 1;
  const std::string key = accel.substr(keyStart);
  if (key.size() == 1 && !g_ascii_isalnum(key[0])) {
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(key[0])));
    if (name) text = accel.substr(0, keyStart) + name;
  }
  guint keyval = 0;
  GdkModifierType modifiers{};
  if (!gtk_accelerator_parse(text.c_str(), &keyval, &modifiers)) return std::nullopt;
  return text;
}

// Every action a menu item may name and what it does, in one table as GTK apps keep their
// GActionEntry tables: the menu bar makes its actions from it, and an item whose action has no
// row ("Hide Others": the desktop has no such command) stays in the menu, greyed out.
const GtkDesktop::ActionEntry GtkDesktop::actionEntries[] = {
    {"menuCmd", &GtkDesktop::pageCommand},  {"about", &GtkDesktop::openAbout},
    {"quit", &GtkDesktop::quitApp},         {"close", &GtkDesktop::quitApp},
    {"hide", &GtkDesktop::minimize},        {"minimize", &GtkDesktop::minimize},
    {"showAll", &GtkDesktop::showAll},      {"fullScreen", &GtkDesktop::toggleFullscreen},
    {"zoom", &GtkDesktop::toggleMaximized}, {"copy", &GtkDesktop::copy},
    {"paste", &GtkDesktop::paste},          {"selectAll", &GtkDesktop::selectAll},
};

const GtkDesktop::ActionEntry* GtkDesktop::findAction(std::string_view name) {
  for (const ActionEntry& entry : actionEntries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void GtkDesktop::onAction(GSimpleAction* action, GVariant* parameter) noexcept {
  const ActionEntry* entry = findAction(g_action_get_name(G_ACTION(action)));
  if (entry == nullptr) return;
  guarded("menu action", [&] {
    std::optional<std::string> word;
    if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING)) {
      word = g_variant_get_string(parameter, nullptr);
    }
    (this->*entry->activate)(word);
  });
}

void GtkDesktop::addAction(const MenuItem& item) {
  // One action per name, however many items use it; an item's command word is the action's
  // parameter.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), item.action.c_str())) return;
  auto action = GObjectPtr<GSimpleAction>::adopt(
      g_simple_action_new(item.action.c_str(), item.represented ? G_VARIANT_TYPE_STRING : nullptr));
  g_simple_action_set_enabled(action.get(), item.enabled && findAction(item.action) != nullptr);
  connections.push_back(connect<&GtkDesktop::onAction>(action.get(), "activate", this));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
}

void GtkDesktop::installMenuBar(const std::vector<Menu>& menus) {
  if (!app) return;
  auto bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const Menu& menu : menus) {
    auto submenu = GObjectPtr<GMenu>::adopt(g_menu_new());
    // Separators split a menu into sections, which GTK draws with a line between them.
    auto section = GObjectPtr<GMenu>::adopt(g_menu_new());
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
      GVariant* target =
          item.represented ? g_variant_new_string(item.represented->c_str()) : nullptr;
      g_menu_item_set_action_and_target_value(entry.get(), action.c_str(), target);
      g_menu_append_item(section.get(), entry.get());
      if (auto accel = parsableAccelerator(item.accel); accel && !item.accel.empty()) {
        auto word = item.represented ? RefPtr<GVariant>::adopt(g_variant_ref_sink(
                                           g_variant_new_string(item.represented->c_str())))
                                     : RefPtr<GVariant>();
        GCharPtr detailed(g_action_print_detailed_name(action.c_str(), word.get()));
        const char* accels[] = {accel->c_str(), nullptr};
        gtk_application_set_accels_for_action(app, detailed.get(), accels);
      }
      addAction(item);
    }
    closeSection();
    g_menu_append_submenu(bar.get(), menuLabel(menu.title).c_str(), G_MENU_MODEL(submenu.get()));
  }
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
}

}  // namespace pomelyn::gtk

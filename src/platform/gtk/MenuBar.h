#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

// What the menu bar's actions do; the desktop that owns the menu bar performs them.
class MenuActions {
 public:
  // An item that targets the delegate: its command word, or nothing.
  virtual void pageCommand(const std::optional<std::string>& word) = 0;
  virtual void openAbout() = 0;
  virtual void quit() = 0;
  virtual void minimize() = 0;
  virtual void showAll() = 0;
  virtual void toggleFullscreen() = 0;
  virtual void toggleMaximized() = 0;
  virtual void copy() = 0;
  virtual void paste() = 0;
  virtual void selectAll() = 0;

 protected:
  ~MenuActions() = default;
};

// The application's menu bar, made from the core's menus. Every action a menu item may name is
// a row of one table, as GTK apps keep a GActionEntry table: the menu model makes its actions
// from it, and an item whose action has no row ("Hide Others": the desktop has no such command)
// stays in the menu, greyed out.
class MenuBar {
 public:
  explicit MenuBar(MenuActions& actions) : actions(actions) {}
  MenuBar(const MenuBar&) = delete;
  MenuBar& operator=(const MenuBar&) = delete;

  // Sets `menus` as the menu bar of `app`, with their accelerators and one action per name.
  void install(GtkApplication* app, const std::vector<Menu>& menus);
  // The actions do nothing from now on (the app is ending).
  void stop() { connections.clear(); }

  // Whether the table has a row for the action `name`.
  static bool performs(std::string_view name);
  // Performs the row of `name` on `actions`, with the item's command word; false when the table
  // has no such row.
  static bool perform(MenuActions& actions, std::string_view name,
                      const std::optional<std::string>& word);

 private:
  void addAction(GtkApplication* app, const MenuItem& item);
  void onAction(GSimpleAction* action, GVariant* parameter) noexcept;

  MenuActions& actions;
  std::vector<SignalConnection> connections;
};

// `accel` as GTK parses it: a key given as its character ("<Control>,") becomes its key name
// ("<Control>comma"). Nothing when GTK cannot parse it.
std::optional<std::string> parsableAccelerator(const std::string& accel);

}  // namespace pomelyn::gtk

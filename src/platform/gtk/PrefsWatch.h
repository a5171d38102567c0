#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

// The desktop's colour scheme and motion preferences, and their changes. The colour scheme is
// the settings portal's `org.freedesktop.appearance color-scheme` when it states one, else
// GTK's `gtk-application-prefer-dark-theme` (or a theme named "…-dark"); reduced motion is
// GTK's `gtk-enable-animations` turned off.
class PrefsWatch {
 public:
  PrefsWatch() = default;
  ~PrefsWatch();
  PrefsWatch(const PrefsWatch&) = delete;
  PrefsWatch& operator=(const PrefsWatch&) = delete;

  // Starts watching, once the display is open and before any window is made; `changed` is called on
  // the main thread after each change of what `current` answers.
  void start(std::function<void()> changed);
  DesktopPrefs current() const;

 private:
  void onSetting(GObject*, GParamSpec*) noexcept { report(); }
  void onPortalSignal(GDBusProxy*, char* sender, char* signal, GVariant* parameters) noexcept;
  static void onProxy(GObject*, GAsyncResult* result, gpointer self) noexcept;
  static void onRead(GObject*, GAsyncResult* result, gpointer self) noexcept;
  void portalScheme(GVariant* value);
  void report();

  std::function<void()> changed;
  GCancellable* cancel = nullptr;
  GObjectPtr<GDBusProxy> portal;
  int portalValue = 0;  // 0: no preference, 1: dark, 2: light
  // GTK's dark preference as the desktop set it: the main window then asks for the dark theme
  // for itself through the same setting.
  bool preferDark = false;
  std::vector<std::string> languages;  // read once: they do not change while the app runs
  DesktopPrefs last;
  std::vector<SignalConnection> connections;
};

}  // namespace pomelyn::gtk

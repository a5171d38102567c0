/*
 * Passes menu, window and quit calls between the desktop's units and the delegate; until attach()
 * has run, menu bar and window requests are dropped, not queued.
 */
#include "platform/gtk/GtkDesktop.h"

#include "platform/gtk/GtkWebView.h"

namespace pomelyn::gtk {

void GtkDesktop::attach(GtkApplication* application, DesktopDelegate& events) {
  app = application;
  delegate = &events;
  dialogs.attach(application);
}

void GtkDesktop::watchPrefs() {
  prefsWatch.start([this] {
    // Changes that arrive once termination has begun are not passed on.
    if (delegate && !terminated) delegate->desktopPrefsChanged();
  });
}

void GtkDesktop::requestQuit() {
  if (terminated) return;
  // With no delegate nobody can refuse, so the quit goes ahead.
  const bool now = guarded("quit request", true,
                           [&] { return !delegate || delegate->applicationShouldTerminate(); });
  if (now) terminate();
}

void GtkDesktop::terminate() {
  if (terminated) return;
  // Set before the window closes, so that a requestQuit() from the window's callback returns at
  // once instead of asking the delegate again.
  terminated = true;
  menuBar.stop();
  mainWindow.close();
  if (app) g_application_quit(G_APPLICATION(app));
}

void GtkDesktop::installMenuBar(const std::vector<Menu>& menus) {
  if (app) menuBar.install(app, menus);
}

void GtkDesktop::createWindow(const WindowConfig& config, WebView& web) {
  // The window takes the GTK view that webHost finds for `web`.
  if (app) mainWindow.create(app, config, webHost.find(web), delegate);
}

void GtkDesktop::pageCommand(const std::optional<std::string>& word) {
  if (delegate) delegate->menuCmd(word);
  // A command chosen with the mouse leaves the keyboard focus on the menu bar; the page's keys
  // must work again at once.
  mainWindow.focusContent();
}

void GtkDesktop::openAbout() {
  if (delegate) delegate->showAbout();
}

}  // namespace pomelyn::gtk

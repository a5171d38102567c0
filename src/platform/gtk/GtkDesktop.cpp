/*
 * Turns menu actions, quit requests and the core's calls for system services into GTK, GIO and
 * libc calls. Menu actions split three ways: page commands and About go to the delegate, window
 * changes to the main window, editing commands to the web view. Until attach() has set the
 * application and the delegate, and while no window or web view exists, the actions that need them
 * do nothing. Quitting runs through requestQuit(), which asks the delegate, to terminate(), whose
 * flag makes later quit requests and preference changes no-ops.
 */
#include "platform/gtk/GtkDesktop.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Files.h"
#include "platform/gtk/GlRenderer.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/PictureTransfer.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {

// The resource folder is looked up once, here; one that appears later goes unnoticed.
GtkDesktop::GtkDesktop(GtkWebHost& webHost) : webHost(webHost), resources(findResourceDir()) {}

GtkDesktop::~GtkDesktop() {
  // 0 stands for no pending save, an id g_source_remove must not be given. A pending one is
  // removed so that it cannot fire once the desktop is gone.
  if (saveSource != 0) g_source_remove(saveSource);
}

void GtkDesktop::attach(GtkApplication* application, DesktopDelegate& events) {
  // Both are kept as plain pointers and not owned, so they must stay valid while the desktop uses
  // them.
  app = application;
  delegate = &events;
}

void GtkDesktop::watchPrefs() {
  prefsWatch.start([this] {
    // The delegate is looked up at each change, not when the watch starts.
    if (delegate && !terminated) delegate->desktopPrefsChanged();
  });
}

void GtkDesktop::pageCommand(const std::optional<std::string>& word) {
  if (delegate) delegate->menuCmd(word);
  // A command chosen with the mouse leaves the keyboard focus on the menu bar; the page's keys
  // must work again at once.
  GtkWindow* win = mainWindow();
  if (GtkWidget* content = win ? gtk_window_get_child(win) : nullptr) {
    gtk_widget_grab_focus(content);
  }
}

void GtkDesktop::openAbout(const std::optional<std::string>&) {
  if (delegate) delegate->showAbout();
}

void GtkDesktop::quitApp(const std::optional<std::string>&) {
  requestQuit();
}

void GtkDesktop::minimize(const std::optional<std::string>&) {
  if (GtkWindow* win = mainWindow()) gtk_window_minimize(win);
}

void GtkDesktop::showAll(const std::optional<std::string>&) {
  present();
}

void GtkDesktop::toggleFullscreen(const std::optional<std::string>&) {
  // The state is read from the window at each call, so the toggle stays right when the window
  // manager changed it in between.
  if (GtkWindow* win = mainWindow()) {
    (gtk_window_is_fullscreen(win) ? gtk_window_unfullscreen : gtk_window_fullscreen)(win);
  }
}

void GtkDesktop::toggleMaximized(const std::optional<std::string>&) {
  if (GtkWindow* win = mainWindow()) {
    (gtk_window_is_maximized(win) ? gtk_window_unmaximize : gtk_window_maximize)(win);
  }
}

void GtkDesktop::copy(const std::optional<std::string>&) {
  if (web) web->editingCommand(WEBKIT_EDITING_COMMAND_COPY);
}

void GtkDesktop::paste(const std::optional<std::string>&) {
  // A picture or files on the clipboard are added as photos; anything else is pasted.
  if (web && !(delegate && window && pastePicture(window.get(), *delegate))) {
    // Also reached when there is no delegate or window to take a picture.
    web->editingCommand(WEBKIT_EDITING_COMMAND_PASTE);
  }
}

void GtkDesktop::selectAll(const std::optional<std::string>&) {
  if (web) web->editingCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

void GtkDesktop::requestQuit() {
  if (terminated) return;
  // With no delegate attached nobody can object and the quit goes through. A refusal leaves no
  // trace here, so the next request asks again.
  const bool now = guarded("quit request", true,
                           [&] { return !delegate || delegate->applicationShouldTerminate(); });
  if (now) terminate();
}

std::optional<std::string> GtkDesktop::glRenderer() const {
  return currentGlRenderer();
}

std::optional<std::string> GtkDesktop::mimeTypeForFileName(const std::string& fileName) const {
  // No file content is passed, so the name alone decides: "a.png" gives image/png where the type
  // database knows that ending.
  gboolean uncertain = TRUE;
  GCharPtr type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
  if (!type || uncertain || g_content_type_is_unknown(type.get())) return std::nullopt;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  // This is the catch-all type for arbitrary bytes, so it counts as no answer.
  if (!mime || std::string_view(mime.get()) == "application/octet-stream") return std::nullopt;
  return std::string(mime.get());
}

bool GtkDesktop::knowsMimeType(const std::string& mimeType) const {
  if (!registeredTypes) {
    // Filled at the first question and kept: types registered later are not seen, and an empty
    // list is not asked for again.
    registeredTypes.emplace();
    GList* types = g_content_types_get_registered();
    for (GList* it = types; it; it = it->next) {
      GCharPtr mime(g_content_type_get_mime_type(static_cast<const char*>(it->data)));
      if (mime) registeredTypes->insert(mime.get());
    }
    // The list and its strings are ours to free; the set holds its own copies.
    g_list_free_full(types, g_free);
  }
  return registeredTypes->count(mimeType) > 0;
}

namespace {
void openSystemLog() {
  static bool opened = false;
  if (!opened) {
    // openlog keeps the pointer to the name, not a copy, so it must be text that lasts as long as
    // the process, as a literal does.
    openlog("pomelyn", LOG_PID, LOG_USER);
    opened = true;
  }
}
}  // namespace

void GtkDesktop::systemLog(const std::string& text) {
  openSystemLog();
  syslog(LOG_INFO, "Pomelyn page: %s", text.c_str());
}

void GtkDesktop::systemNote(const std::string& text) {
  openSystemLog();
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void GtkDesktop::openExternal(const std::string& uri) {
  GdkDisplay* display = gdk_display_get_default();
  // Without a display the context stays null, and the handler is launched without one.
  auto context =
      display ? GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display))
              : GObjectPtr<GdkAppLaunchContext>();
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          nullptr, nullptr);
}

void GtkDesktop::inhibitIdle(const std::string& reason) {
  if (!app) return;
  // The cookie is kept for the rest of the process: the inhibition ends with it. 0 means the
  // session offers no inhibition, which is fine.
  gtk_application_inhibit(app, mainWindow(),
                          static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_IDLE |
                                                                  GTK_APPLICATION_INHIBIT_SUSPEND),
                          reason.c_str());
}

void GtkDesktop::writeStdout(std::string_view bytes) {
  files::writeAll(STDOUT_FILENO, bytes);  // a closed pipe or a full disk: dropped
}

void GtkDesktop::writeStderr(std::string_view bytes) {
  files::writeAll(STDERR_FILENO, bytes);
}

void GtkDesktop::exit(int code) {
  // The std:: matters: a bare exit(code) would call this method again, without end.
  std::exit(code);
}

void GtkDesktop::immediateExit(int code, std::string_view line) {
  // Async-signal-safe only (writeAll is write(2) in a loop): this may run while the main thread
  // holds any lock.
  files::writeAll(STDERR_FILENO, line);
  // Unlike std::exit, this runs no exit handlers and flushes no stdio buffers, either of which
  // could wait for a lock the stuck thread holds.
  _exit(code);
}

void GtkDesktop::present() {
  if (GtkWindow* win = mainWindow()) gtk_window_present(win);
}

void GtkDesktop::terminate() {
  if (terminated) return;
  // Set before anything is torn down, so that a quit request arriving during the steps below
  // returns at once.
  terminated = true;
  // Must come while the window still exists.
  saveWindowStateNow();
  if (GtkWindow* win = mainWindow()) {
    // Dropped first, so that destroying the window does not call back into a desktop that is
    // shutting down.
    connections.clear();
    gtk_window_destroy(win);
  }
  window.reset();
  if (app) g_application_quit(G_APPLICATION(app));
}

std::string GtkDesktop::homeDir() const {
  return homeFolder();
}

std::string GtkDesktop::tmpDir() const {
  return tmpFolder();
}

std::string GtkDesktop::dataHome() const {
  return dataHomeFolder();
}

std::optional<std::string> GtkDesktop::bundleVersion() const {
  return resources ? bundleVersionIn(*resources) : std::nullopt;
}

std::string GtkDesktop::osVersionText() const {
  return systemVersionText();
}

}  // namespace pomelyn::gtk

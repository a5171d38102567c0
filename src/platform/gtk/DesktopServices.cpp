/*
 * Answers questions about folders, the bundle, the system and file types, and passes log lines,
 * links, output and exits on to the desktop or the process. Most methods forward to a helper or a
 * library call and keep nothing. Two answers are remembered in the object: the resource folder,
 * looked up in the constructor and used for the bundle version, and the set of registered MIME
 * types, filled on first use.
 */
#include "platform/gtk/DesktopServices.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "base/Files.h"
#include "platform/gtk/GlRenderer.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {
namespace {

// Both log methods call this first: without openlog, syslog would open the log itself with a
// default name and no process id.
void openSystemLog() {
  static bool opened = false;
  if (!opened) {
    openlog("pomelyn", LOG_PID, LOG_USER);
    opened = true;
  }
}

}  // namespace

DesktopServices::DesktopServices() : resources(findResourceDir()) {}

std::string DesktopServices::homeDir() const {
  return homeFolder();
}

std::string DesktopServices::tmpDir() const {
  return tmpFolder();
}

std::string DesktopServices::dataHome() const {
  return dataHomeFolder();
}

std::optional<std::string> DesktopServices::bundleVersion() const {
  return resources ? bundleVersionIn(*resources) : std::nullopt;
}

std::string DesktopServices::osVersionText() const {
  return systemVersionText();
}

std::optional<std::string> DesktopServices::glRenderer() const {
  return currentGlRenderer();
}

// Judges by the name alone, since no content is passed. A guess that is uncertain, unknown or
// merely application/octet-stream counts as no answer, so the caller never gets a catch-all type.
std::optional<std::string> DesktopServices::mimeTypeForFileName(const std::string& fileName) const {
  gboolean uncertain = TRUE;
  GCharPtr type(g_content_type_guess(fileName.c_str(), nullptr, 0, &uncertain));
  if (!type || uncertain || g_content_type_is_unknown(type.get())) return std::nullopt;
  GCharPtr mime(g_content_type_get_mime_type(type.get()));
  if (!mime || std::string_view(mime.get()) == "application/octet-stream") return std::nullopt;
  return std::string(mime.get());
}

// The set is built once, so types registered later in the run are not seen.
bool DesktopServices::knowsMimeType(const std::string& mimeType) const {
  if (!registeredTypes) {
    registeredTypes.emplace();
    GList* types = g_content_types_get_registered();
    for (GList* it = types; it; it = it->next) {
      GCharPtr mime(g_content_type_get_mime_type(static_cast<const char*>(it->data)));
      if (mime) registeredTypes->insert(mime.get());
    }
    g_list_free_full(types, g_free);
  }
  return registeredTypes->count(mimeType) > 0;
}

void DesktopServices::systemLog(const std::string& text) {
  openSystemLog();
  // The text goes in as an argument, not as the format, so a "%" in it is logged literally.
  syslog(LOG_INFO, "Pomelyn page: %s", text.c_str());
}

void DesktopServices::systemNote(const std::string& text) {
  openSystemLog();
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void DesktopServices::openExternal(const std::string& uri) {
  GdkDisplay* display = gdk_display_get_default();
  auto context =
      display ? GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display))
              : GObjectPtr<GdkAppLaunchContext>();
  // Returns before the launch is done; with no callback given, a failure is not reported.
  g_app_info_launch_default_for_uri_async(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), nullptr,
                                          nullptr, nullptr);
}

void DesktopServices::inhibitIdle(GtkApplication* app, GtkWindow* window,
                                  const std::string& reason) {
  if (!app) return;
  // The cookie is kept for the rest of the process: the inhibition ends with it. 0 means the
  // session offers no inhibition, which is fine.
  gtk_application_inhibit(app, window,
                          static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_IDLE |
                                                                  GTK_APPLICATION_INHIBIT_SUSPEND),
                          reason.c_str());
}

void DesktopServices::writeStdout(std::string_view bytes) {
  files::writeAll(STDOUT_FILENO, bytes);  // a closed pipe or a full disk: dropped
}

void DesktopServices::writeStderr(std::string_view bytes) {
  files::writeAll(STDERR_FILENO, bytes);
}

// Unlike immediateExit, this runs exit handlers and static destructors and flushes stdio.
void DesktopServices::exit(int code) {
  std::exit(code);
}

void DesktopServices::immediateExit(int code, std::string_view line) {
  // Async-signal-safe only (writeAll is write(2) in a loop): this may run while the main thread
  // holds any lock.
  files::writeAll(STDERR_FILENO, line);
  _exit(code);
}

}  // namespace pomelyn::gtk

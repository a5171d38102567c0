#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pomelyn::gtk {

// The desktop's services that need no window of their own: folders, the bundle and the
// system, the type database, the system log, the user's default handlers, idle inhibition, the
// standard streams and the exits. The contracts are Desktop's.
class DesktopServices {
 public:
  DesktopServices();

  std::string homeDir() const;
  std::string tmpDir() const;
  std::string dataHome() const;
  const std::optional<std::string>& resourceDir() const { return resources; }
  std::optional<std::string> bundleVersion() const;
  std::string osVersionText() const;
  std::optional<std::string> glRenderer() const;
  std::optional<std::string> mimeTypeForFileName(const std::string& fileName) const;
  bool knowsMimeType(const std::string& mimeType) const;
  void systemLog(const std::string& text);
  void systemNote(const std::string& text);
  void openExternal(const std::string& uri);
  // Inhibits idling and suspending through `app` for the rest of the process, on behalf of
  // `window` (null when there is none yet).
  void inhibitIdle(GtkApplication* app, GtkWindow* window, const std::string& reason);
  void writeStdout(std::string_view bytes);
  void writeStderr(std::string_view bytes);
  [[noreturn]] void exit(int code);
  [[noreturn]] void immediateExit(int code, std::string_view line);

 private:
  std::optional<std::string> resources;                          // looked up once, at start
  mutable std::optional<std::set<std::string>> registeredTypes;  // read at the first question
};

}  // namespace pomelyn::gtk

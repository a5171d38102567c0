#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {

class GtkWebView;

// The size and state of the main window as kept between runs.
struct WindowState {
  int width = 0;  // the window's default size; 0 when none is kept
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
};

// Reads group `group` of the key file at `path`; nothing when the file, the group or a usable
// size is missing.
std::optional<WindowState> loadWindowState(const std::string& path, const std::string& group);
// Writes the state into group `group`, keeping other groups, atomically.
bool saveWindowState(const std::string& path, const std::string& group, const WindowState& state);

// `accel` as GTK parses it: a key given as its character ("<Control>,") becomes its key name
// ("<Control>comma"). Nothing when GTK cannot parse it.
std::optional<std::string> parsableAccelerator(const std::string& accel);

// The resource folder the executable expects, whether or not it exists: the folder
// ../share/pomelyn beside the executable's own folder (symbolic links resolved).
std::string expectedResourceDir();

// $XDG_STATE_HOME (absolute) or ~/.local/state, + "/Pomelyn/window.ini".
std::string windowStateFile();

// "<PRETTY_NAME>, Linux <release>"; the name alone or "Linux <release>" when one is unknown.
std::string osVersionText(const std::optional<std::string>& prettyName, const std::string& release);

class GtkDesktop : public Desktop {
 public:
  GtkDesktop();
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  // Binds the desktop to the application (for windows, menus, inhibition) once it exists.
  void attach(GtkApplication* application, DesktopDelegate& delegate);
  // The one quit path: the Quit action, the window's close button and SIGINT/SIGTERM/SIGHUP.
  void requestQuit();

  std::string homeDir() const override;
  std::string tmpDir() const override;
  std::string dataHome() const override;
  std::optional<std::string> resourceDir() const override { return resources; }
  std::optional<std::string> bundleVersion() const override;
  std::string osVersionText() const override;
  std::optional<std::string> glRenderer() const override;
  std::optional<std::string> mimeTypeForFileName(const std::string& fileName) const override;
  bool knowsMimeType(const std::string& mimeType) const override;
  void systemLog(const std::string& text) override;
  void systemNote(const std::string& text) override;
  void openExternal(const std::string& uri) override;
  void inhibitIdle(const std::string& reason) override;
  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;
  void exit(int code) override;
  void immediateExit(int code, std::string_view line) override;
  void installMenuBar(const std::vector<Menu>& menus) override;
  void createWindow(const WindowConfig& config, WebView& web) override;
  void present() override;
  void showAbout(const AboutInfo& info) override;
  void chooseFile(const FileChooserRequest& request,
                  std::function<void(std::optional<std::string> path)> completion) override;
  void terminate() override;

  GtkWindow* mainWindow() const { return GTK_WINDOW(window.get()); }

 private:
  struct Chooser;
  void addActions();
  void onAction(GSimpleAction* action, GVariant* parameter) noexcept;
  gboolean onCloseRequest(GtkWindow*) noexcept {
    requestQuit();
    return TRUE;  // the window stays until the application terminates
  }
  void relaxSizeRequest();
  void onWindowStateChanged(GObject*, GParamSpec*) noexcept;
  void saveWindowStateNow();
  void onChooserResponse(GtkNativeDialog* dialog, int response) noexcept;

  std::optional<std::string> resources;
  GtkApplication* app = nullptr;  // owned by the process entry, outlives the desktop's use
  DesktopDelegate* delegate = nullptr;
  GObjectPtr<GtkWidget> window;
  GtkWebView* web = nullptr;
  std::string autosaveGroup;
  std::pair<int, int> relaxTo;  // the web view's minimum size once the first size is shown
  guint saveSource = 0;
  GObjectPtr<GtkAboutDialog> about;
  std::map<GtkNativeDialog*, std::unique_ptr<Chooser>> choosers;
  std::vector<SignalConnection> connections;
  bool terminated = false;
  mutable std::optional<std::set<std::string>> registeredTypes;
};

}  // namespace pomelyn::gtk

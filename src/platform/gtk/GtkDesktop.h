#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/Once.h"
#include "platform/Desktop.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/PrefsWatch.h"

namespace pomelyn::gtk {

class GtkWebHost;
class GtkWebView;

// The desktop services, the main window, its menu bar and dialogs. The member functions are
// defined by concern: GtkDesktop.cpp (services, the menu's actions, quit), GtkDesktopMenuBar.cpp
// (the menu model and the action table) and GtkDesktopWindow.cpp (the window, its kept state,
// its dialogs).
class GtkDesktop : public Desktop {
 public:
  // `webHost` makes the views the window shows; it outlives the desktop.
  explicit GtkDesktop(GtkWebHost& webHost);
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  // Binds the desktop to the application (for windows, menus, inhibition) once it exists.
  void attach(GtkApplication* application, DesktopDelegate& delegate);
  // Starts following the desktop's preferences, once the display is open (at launch).
  void watchPrefs();
  // The one quit path: the Quit action, the window's close button and SIGINT/SIGTERM/SIGHUP.
  void requestQuit();

  std::string homeDir() const override;
  std::string tmpDir() const override;
  std::string dataHome() const override;
  std::optional<std::string> resourceDir() const override { return resources; }
  std::optional<std::string> bundleVersion() const override;
  std::string osVersionText() const override;
  std::optional<std::string> glRenderer() const override;
  DesktopPrefs prefs() const override { return prefsWatch.current(); }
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
  void showAlert(const Alert& alert, std::function<void()> dismissed) override;
  void chooseFile(const FileChooserRequest& request,
                  std::function<void(std::optional<std::string> path)> completion) override;
  void terminate() override;

 private:
  // One open file chooser.
  struct Chooser {
    explicit Chooser(std::function<void(std::optional<std::string>)> completion)
        : finish(std::move(completion), std::nullopt) {}
    // Exactly once: with the chosen path, or with nothing on cancel, on close and when the
    // dialog is dropped unanswered.
    Once<std::optional<std::string>> finish;
    GObjectPtr<GtkFileChooserNative> dialog;
    SignalConnection response;
  };
  // One alert on the screen.
  struct ShownAlert {
    std::function<void()> dismissed;
    GObjectPtr<GtkWidget> dialog;
    SignalConnection response;
  };
  // One row of the action table: an action's name and what it does, with the item's command
  // word when it carries one.
  struct ActionEntry {
    std::string_view name;
    void (GtkDesktop::*activate)(const std::optional<std::string>& word);
  };
  static const ActionEntry actionEntries[];
  static const ActionEntry* findAction(std::string_view name);
  // The actions of the table.
  void pageCommand(const std::optional<std::string>& word);
  void openAbout(const std::optional<std::string>&);
  void quitApp(const std::optional<std::string>&);
  void minimize(const std::optional<std::string>&);
  void showAll(const std::optional<std::string>&);
  void toggleFullscreen(const std::optional<std::string>&);
  void toggleMaximized(const std::optional<std::string>&);
  void copy(const std::optional<std::string>&);
  void paste(const std::optional<std::string>&);
  void selectAll(const std::optional<std::string>&);

  GtkWindow* mainWindow() const { return GTK_WINDOW(window.get()); }
  void addAction(const MenuItem& item);
  void onAction(GSimpleAction* action, GVariant* parameter) noexcept;
  gboolean onCloseRequest(GtkWindow*) noexcept {
    requestQuit();
    return TRUE;  // the window stays until the application terminates
  }
  void relaxSizeRequest();
  void nameForScreenReaders();
  void onMapped(GtkWidget*) noexcept { nameForScreenReaders(); }
  void onWindowStateChanged(GObject*, GParamSpec*) noexcept;
  void saveWindowStateNow();
  void onChooserResponse(GtkNativeDialog* dialog, int response) noexcept;
  void onAlertResponse(GtkDialog* dialog, int response) noexcept;

  GtkWebHost& webHost;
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
  std::map<GtkDialog*, std::unique_ptr<ShownAlert>> alerts;
  std::vector<SignalConnection> connections;
  PrefsWatch prefsWatch;
  bool terminated = false;
  mutable std::optional<std::set<std::string>> registeredTypes;
};

}  // namespace pomelyn::gtk

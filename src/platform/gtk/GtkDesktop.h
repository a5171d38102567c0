#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Desktop.h"
#include "platform/gtk/DesktopServices.h"
#include "platform/gtk/Dialogs.h"
#include "platform/gtk/MainWindow.h"
#include "platform/gtk/MenuBar.h"
#include "platform/gtk/PrefsWatch.h"

namespace pomelyn::gtk {

class GtkWebHost;

// The Desktop on GTK: it owns the units that do the work (the services, the main window, the
// menu bar, the dialogs, the preferences' watch) and hands each call to one of them. The menu's
// actions and the quit path are its own, since they go between the units and the delegate.
class GtkDesktop : public Desktop, private MenuActions {
 public:
  // `webHost` makes the views the window shows; it outlives the desktop.
  explicit GtkDesktop(GtkWebHost& webHost) : webHost(webHost) {}
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  // Binds the desktop to the application (for windows, menus, inhibition) once it exists.
  void attach(GtkApplication* application, DesktopDelegate& delegate);
  // Starts following the desktop's preferences, once the display is open (at launch).
  void watchPrefs();
  // The one quit path: the Quit action, the window's close button and SIGINT/SIGTERM/SIGHUP.
  void requestQuit();

  std::string homeDir() const override { return services.homeDir(); }
  std::string tmpDir() const override { return services.tmpDir(); }
  std::string dataHome() const override { return services.dataHome(); }
  std::optional<std::string> resourceDir() const override { return services.resourceDir(); }
  std::optional<std::string> bundleVersion() const override { return services.bundleVersion(); }
  std::string osVersionText() const override { return services.osVersionText(); }
  std::optional<std::string> glRenderer() const override { return services.glRenderer(); }
  DesktopPrefs prefs() const override { return prefsWatch.current(); }
  std::optional<std::string> mimeTypeForFileName(const std::string& fileName) const override {
    return services.mimeTypeForFileName(fileName);
  }
  bool knowsMimeType(const std::string& mimeType) const override {
    return services.knowsMimeType(mimeType);
  }
  void systemLog(const std::string& text) override { services.systemLog(text); }
  void systemNote(const std::string& text) override { services.systemNote(text); }
  void openExternal(const std::string& uri) override { services.openExternal(uri); }
  void inhibitIdle(const std::string& reason) override {
    services.inhibitIdle(app, mainWindow.window(), reason);
  }
  void writeStdout(std::string_view bytes) override { services.writeStdout(bytes); }
  void writeStderr(std::string_view bytes) override { services.writeStderr(bytes); }
  void exit(int code) override { services.exit(code); }
  void immediateExit(int code, std::string_view line) override {
    services.immediateExit(code, line);
  }
  void installMenuBar(const std::vector<Menu>& menus) override;
  void createWindow(const WindowConfig& config, WebView& web) override;
  void present() override { mainWindow.present(); }
  void showAbout(const AboutInfo& info) override { dialogs.showAbout(info); }
  void showAlert(const Alert& alert, std::function<void()> dismissed) override {
    dialogs.showAlert(alert, std::move(dismissed));
  }
  void chooseFile(const FileChooserRequest& request,
                  std::function<void(std::optional<std::string> path)> completion) override {
    dialogs.chooseFile(request, std::move(completion));
  }
  void terminate() override;

 private:
  // The menu's actions (MenuActions).
  void pageCommand(const std::optional<std::string>& word) override;
  void openAbout() override;
  void quit() override { requestQuit(); }
  void minimize() override { mainWindow.minimize(); }
  void showAll() override { mainWindow.present(); }
  void toggleFullscreen() override { mainWindow.toggleFullscreen(); }
  void toggleMaximized() override { mainWindow.toggleMaximized(); }
  void copy() override { mainWindow.copy(); }
  void paste() override { mainWindow.paste(); }
  void selectAll() override { mainWindow.selectAll(); }

  GtkWebHost& webHost;
  GtkApplication* app = nullptr;  // owned by the process entry, outlives the desktop's use
  DesktopDelegate* delegate = nullptr;
  bool terminated = false;
  DesktopServices services;
  PrefsWatch prefsWatch;
  MainWindow mainWindow{[this] { requestQuit(); }};
  Dialogs dialogs{mainWindow};
  MenuBar menuBar{*this};
};

}  // namespace pomelyn::gtk

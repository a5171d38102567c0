#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Files.h"
#include "platform/Clock.h"
#include "platform/WebHost.h"

namespace pomelyn {

// One entry of the menu bar, described as data so it can be checked without a display.
struct MenuItem {
  bool separator = false;
  std::string title;
  // Action name: "about" and "menuCmd" go to the DesktopDelegate; the desktop performs "hide",
  // "hideOthers", "showAll", "quit", "close", "copy", "paste", "selectAll", "fullScreen",
  // "minimize" and "zoom" itself.
  std::string action;
  std::string accel;  // the shortcut as a GTK accelerator, e.g. "<Control>q"; empty for none
  std::optional<std::string> represented;  // command word handed to the page
  bool enabled = true;
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

struct WindowConfig {
  std::string title;
  Size contentSize;        // the web view's size
  Size minimumSize;        // never smaller than this
  bool fixedSize = false;  // the self-test window: exactly contentSize, never fitted to a screen
  // Where the size, maximized and full-screen state are kept ("PomelynWindow"); empty: not kept.
  std::string autosaveName;
};

struct AboutInfo {
  std::string name;
  std::string version;
  std::string credits;  // shown centred in small secondary text
};

// A message that stops the app: a main text, a line under it, and one button to dismiss it.
struct Alert {
  std::string message;
  std::string detail;
};

// What the desktop asks of every app's look and feel.
struct DesktopPrefs {
  enum class Scheme { none, light, dark };
  Scheme colorScheme = Scheme::none;  // the light or dark preference; none: no preference
  bool reducedMotion = false;         // animations are turned off
  // The user's languages for texts, most wanted first, as language tags ("de-AT", "de"); the
  // C locale is none.
  std::vector<std::string> languages;
  bool operator==(const DesktopPrefs&) const = default;
};

struct FileChooserRequest {
  std::string title;
  std::vector<std::string> mimeTypes;  // only these can be chosen
};

// What the desktop reports: launching, files to open, quit requests and menu commands. Every
// call comes on the main thread.
class DesktopDelegate {
 public:
  virtual ~DesktopDelegate() = default;

  // Once, when launching has finished: before the first activation and before the first files
  // are handed over.
  virtual void applicationDidFinishLaunching() = 0;
  // Files to open: from this launch's command line, forwarded by a later launch, or dropped on
  // the window.
  virtual void application(const std::vector<std::string>& paths) = 0;
  // A picture given as data, pasted or dropped on the window (from a web browser), in a file of
  // its own (not on disk) read from its start; `name` is what the player knows it by.
  virtual void pictureData(files::OpenFile picture, const std::string& name) = 0;
  // A quit request (the Quit item, closing the window, SIGINT/SIGTERM/SIGHUP). True when the
  // application may end now; otherwise the delegate calls Desktop::terminate itself later.
  virtual bool applicationShouldTerminate() = 0;
  // A menu item that targets the delegate: its command word, nothing for About.
  virtual void menuCmd(const std::optional<std::string>& word) = 0;
  virtual void showAbout() = 0;
  // The desktop's preferences (Desktop::prefs) changed while the app runs.
  virtual void desktopPrefsChanged() = 0;
};

// Desktop and process services. All calls on the main thread unless said.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Folders. All absolute, without a trailing "/".
  virtual std::string homeDir() const = 0;
  virtual std::string tmpDir() const = 0;
  // $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
  virtual std::string dataHome() const = 0;
  // The resource folder (<prefix>/share/pomelyn); nothing when it does not exist.
  virtual std::optional<std::string> resourceDir() const = 0;
  // The bundle's short version text; nothing when bundle.ini or its key is missing.
  virtual std::optional<std::string> bundleVersion() const = 0;
  // e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
  virtual std::string osVersionText() const = 0;
  // The OpenGL renderer this desktop draws with, as the driver names it (GL_RENDERER, e.g.
  // "llvmpipe (LLVM 15.0.6, 256 bits)"); the web view draws with the same one. Nothing when no
  // GL context can be made. May take a few milliseconds: ask once.
  virtual std::optional<std::string> glRenderer() const = 0;
  // The desktop's colour scheme and motion preferences as they are now; a change is reported
  // through DesktopDelegate::desktopPrefsChanged.
  virtual DesktopPrefs prefs() const = 0;

  // MIME type that the type database gives for `fileName` by its name alone; nothing when the
  // guess is uncertain or unknown.
  virtual std::optional<std::string> mimeTypeForFileName(const std::string& fileName) const = 0;
  // Whether the type database knows `mimeType`.
  virtual bool knowsMimeType(const std::string& mimeType) const = 0;

  // One line to the system log as "Pomelyn page: <text>"; the text is never a format.
  virtual void systemLog(const std::string& text) = 0;
  // One line of the application's own to the system log, as it stands (never a format).
  virtual void systemNote(const std::string& text) = 0;
  // Hands `uri` to the user's default handler; the outcome is ignored.
  virtual void openExternal(const std::string& uri) = 0;
  // Keeps the session from idling until the process ends; does nothing where unsupported.
  virtual void inhibitIdle(const std::string& reason) = 0;

  // Standard streams: `bytes` is handed to the system in one write; failures (a closed pipe,
  // a full disk) are swallowed and never block or end the process.
  virtual void writeStdout(std::string_view bytes) = 0;
  virtual void writeStderr(std::string_view bytes) = 0;
  // Ordinary exit: exit handlers run, buffers are flushed. Test doubles record it and return.
  virtual void exit(int code) = 0;
  // Immediate exit from any thread, even while the main thread is blocked: writes `line` to
  // standard error with one write(2), then _exit(code). Touches no other state.
  virtual void immediateExit(int code, std::string_view line) = 0;

  // Windows, menus and dialogs.
  virtual void installMenuBar(const std::vector<Menu>& menus) = 0;
  // Creates the one main window around `web` and shows it.
  virtual void createWindow(const WindowConfig& config, WebView& web) = 0;
  // Brings the main window to the front.
  virtual void present() = 0;
  virtual void showAbout(const AboutInfo& info) = 0;
  // Shows `alert` in a dialog of its own (over the main window when there is one) and calls
  // `dismissed` exactly once, when the user has closed it; at once when there is no screen to
  // show it on.
  virtual void showAlert(const Alert& alert, std::function<void()> dismissed) = 0;
  // A modal file dialog for the main window, one file. `completion` is called exactly once.
  virtual void chooseFile(const FileChooserRequest& request,
                          std::function<void(std::optional<std::string> path)> completion) = 0;
  // Ends the application: the window goes and the event loop returns.
  virtual void terminate() = 0;
};

// The web view host: makes the one web view.
class WebHost {
 public:
  virtual ~WebHost() = default;
  // Creates the web view with `config`, reporting to `delegate` (which outlives it).
  virtual WebView& createWebView(const WebViewConfig& config, WebViewDelegate& delegate) = 0;
};

}  // namespace pomelyn

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Folders.h"
#include "dispatch/Dispatcher.h"
#include "photos/Photos.h"
#include "platform/Platform.h"
#include "scheme/BundleScheme.h"
#include "selftest/SelfTest.h"
#include "store/Store.h"

namespace pomelyn {

// The script that marks the document as inside the native shell and gives the page the bundle's
// version; the version is escaped, never spliced in as script.
std::string versionScript(const std::string& version);
// Whether an OpenGL renderer name is that of a software rasteriser (Mesa's llvmpipe, softpipe
// and swrast, SwiftShader, or any that calls itself "software").
bool softwareRenderer(std::string_view renderer);
// What the page is told about the GPU before its scripts run, `window.POMELYN_GL = { software,
// renderer }`; empty when the renderer is unknown (the page then judges by its frame times).
std::string glScript(const std::optional<std::string>& renderer);
// What the page is told about the desktop before its scripts run, `window.POMELYN_DESKTOP =
// { colorScheme, reducedMotion, haptics, languages }`: colorScheme is 'dark', 'light' or '' (no
// preference); haptics is always false (no haptic feedback on this desktop); languages are the
// user's, most wanted first.
std::string desktopScript(const DesktopPrefs& prefs);
// The same, when the desktop's preferences change while the page runs: the object is replaced
// and a 'pomelyn-desktop' event is sent to the window.
std::string desktopChangeScript(const DesktopPrefs& prefs);
// The menu bar, as data.
std::vector<Menu> buildMenu();
// The script that hands a menu command word to the page.
std::string menuScript(const std::string& word);
// The About panel's three-part credits.
std::string credits();
// Awaited before quitting, for at most flushSeconds.
inline constexpr const char* flushScript =
    "if (window.Pomelyn && Pomelyn.UI && Pomelyn.UI.flush) { await Pomelyn.UI.flush(); } "
    "return true;";
inline constexpr double flushSeconds = 1.5;

// What a normal launch says when another process keeps the player's store: a second desktop
// session of the same user (within one session the desktop hands a later launch's files to
// the first instead). The app then ends with status 1.
Alert alreadyOpenAlert();

// The one application delegate: launch, navigation, quit, menu, page messages and photos.
// Everything runs on the main thread.
class AppDelegate : public DesktopDelegate, public WebViewDelegate {
 public:
  // `selfTest` is this process's run, or null in a normal run; `platform` and `selfTest`
  // outlive the delegate.
  AppDelegate(Platform& platform, SelfTest* selfTest);
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Launch (once, when the platform has finished launching). A normal launch first makes the
  // player's folders private and takes the store's lock, held until the delegate goes (after
  // the store's last write); when another process holds it, the lock file cannot be used (on
  // a filesystem that has locks) or the store's folders are another user's, the launch opens
  // nothing and ends the app with status 1 once the player has read why.
  void applicationDidFinishLaunching() override;

  // Menu bar and About.
  void menuCmd(const std::optional<std::string>& word) override;
  void showAbout() override;
  void desktopPrefsChanged() override;
  // The desktop's preferences as the page hears them: a self-test plays in English.
  DesktopPrefs pagePrefs() const;

  // Quit. Every quit request (Quit item, closing the window, SIGINT/SIGTERM/SIGHUP) comes here.
  // Answers true when the application may end now; otherwise the delegate ends it later itself
  // through Desktop::terminate, exactly once.
  bool applicationShouldTerminate() override;
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }

  // Navigation and page lifecycle.
  bool decidePolicy(const std::optional<std::string>& url, bool userStarted) override;
  void didCommitNavigation() override;
  void didFinishNavigation() override;
  void didFailNavigation(const std::string& description) override;
  void webContentProcessDidTerminate() override;

  // Page messages.
  void userContentController(PageValue body, Reply reply) override;

  // Photos opened with the application, and the page's file input.
  void application(const std::vector<std::string>& paths) override;
  void pictureData(files::OpenFile picture, const std::string& name) override;
  void openPicture(const std::string& path) { photos.open(path); }
  void runOpenPanel(
      std::function<void(std::optional<std::vector<std::string>>)> completion) override;

  // Whether the player's store was not opened (another process holds it, or it is not this
  // user's to open), so that nothing was.
  bool storeRefused() const { return refused; }
  // The web view, once launched; the photos on their way to the page.
  WebView* webView() const { return web; }
  const PhotoIntake& photoIntake() const { return photos; }
  PhotoLinks& photoLinks() { return links; }

 private:
  // Takes the store's lock; false when the store is not opened (see the launch).
  bool claimStore();
  // Shows `alert`, its message and `more` on standard error, and ends the app with status 1
  // once the player has read it; false.
  bool refuse(const Alert& alert, const std::string& more);

  Platform& platform;
  SelfTest* const selfTest;
  files::FileLock storeLock;  // declared before the store, so released after its last write
  Store store;
  PhotoLinks links;  // the photos handed to the page by URL
  BundleScheme scheme;
  PhotoIntake photos;
  Dispatcher dispatcher;
  WebView* web = nullptr;
  DesktopPrefs launchPrefs;  // what the page's start script says
  bool quitting = false;     // a quit request is waiting for the page's flush
  bool refused = false;      // the store was not opened: nor was anything else
};

}  // namespace pomelyn

// The application delegate: launch, quit, the menu bar and About, photos opened with the app.
#include "shell/AppDelegate.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/AppName.h"
#include "base/Folders.h"
#include "base/Once.h"
#include "base/Paths.h"
#include "base/Text.h"
#include "base/Translate.h"

namespace pomelyn {
namespace {

constexpr double normalWidth = 1320;
constexpr double normalHeight = 860;
constexpr double minimumWidth = 820;
constexpr double minimumHeight = 560;
constexpr double loadTimeoutSeconds = 60;

// `text` as the inside of a single-quoted JavaScript string literal. Quotes, backslashes and
// line terminators are escaped so that no version text can end the literal or the script.
std::string jsStringContent(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      pomelyn::text::appendHex(out, c);
    } else if (c == 0xe2 && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      // U+2028 and U+2029 end a line inside a literal in older engines.
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The alert of a store that is not opened, with why and what to do in `detail`.
Alert storeRefusedAlert(const std::string& detail) {
  return {tr("%s cannot open its store", std::string(appName)), detail};
}

}  // namespace

std::string versionScript(const std::string& version) {
  return "document.documentElement.classList.add('mac'); window.POMELYN_VERSION = '" +
         jsStringContent(version) + "';";
}

bool softwareRenderer(std::string_view renderer) {
  std::string lower(renderer);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (std::string_view word : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string glScript(const std::optional<std::string>& renderer) {
  if (!renderer) return {};
  return std::string("window.POMELYN_GL = { software: ") +
         (softwareRenderer(*renderer) ? "true" : "false") + ", renderer: '" +
         jsStringContent(*renderer) + "' };";
}

std::string desktopScript(const DesktopPrefs& prefs) {
  const char* scheme = prefs.colorScheme == DesktopPrefs::Scheme::dark    ? "dark"
                       : prefs.colorScheme == DesktopPrefs::Scheme::light ? "light"
                                                                          : "";
  std::string languages;
  for (const std::string& language : prefs.languages) {
    languages += (languages.empty() ? "'" : ", '") + jsStringContent(language) + "'";
  }
  return std::string("window.POMELYN_DESKTOP = { colorScheme: '") + scheme +
         "', reducedMotion: " + (prefs.reducedMotion ? "true" : "false") +
         ", haptics: false, languages: [" + languages + "] };";
}

std::string desktopChangeScript(const DesktopPrefs& prefs) {
  return desktopScript(prefs) + " window.dispatchEvent(new Event('pomelyn-desktop'));";
}

DesktopPrefs AppDelegate::pagePrefs() const {
  DesktopPrefs prefs = platform.desktop.prefs();
  if (selfTest != nullptr) prefs.languages.clear();
  return prefs;
}

void AppDelegate::desktopPrefsChanged() {
  if (web != nullptr) web->evaluate(desktopChangeScript(pagePrefs()));
}

AppDelegate::AppDelegate(Platform& platform, SelfTest* selfTest)
    : platform(platform),
      selfTest(selfTest),
      store(
          selfTest != nullptr ? selfTest->storeDir() : Store::userDir(platform.desktop.dataHome()),
          platform.clock),
      scheme(platform.desktop.resourceDir().value_or("") + "/web", links, platform.clock,
             openPhotoToServe),
      photos(platform.desktop, platform.clock, platform.photoDecoder, links),
      dispatcher(platform.desktop, store, photos, selfTest) {}

Alert alreadyOpenAlert() {
  const std::string name = appName;
  return {tr("%s is already open in another session", name),
          tr("Quit %s in the other session first, then open it here again.", name)};
}

bool AppDelegate::claimStore() {
  Desktop& desktop = platform.desktop;
  const std::string support = paths::join(desktop.dataHome(), appName);
  // Entries written as this user into another user's folder would be out of that user's
  // reach (root's run of the player's store, say): such a store is not opened at all.
  for (const std::string& folder : {support, store.dir()}) {
    if (files::othersFolder(folder)) {
      return refuse(
          storeRefusedAlert(
              tr("The folder %s belongs to another user. Start the app as that user instead.",
                 folder)),
          ": " + tr("the folder %s belongs to another user", folder));
    }
  }
  // The support folder and the store are the app's own: made, or made again, private.
  if (const Status made = files::makePrivateFolder(store.dir(), support); !made.ok()) {
    desktop.systemNote("Pomelyn cannot make its store folder " + store.dir() + ": " + made.error());
  }
  const std::string lock = paths::join(store.dir(), Store::lockName);
  switch (storeLock.lockFile(lock)) {
    case files::FileLock::State::held:
      return true;
    case files::FileLock::State::noLocks:
      // A filesystem without locks: the store is used as it is.
      desktop.systemNote("Pomelyn cannot lock its store " + store.dir() + ": " + storeLock.error());
      return true;
    case files::FileLock::State::failed:
      // A lock file that cannot be used (another user's, say) is no filesystem without locks:
      // a second session would open the store as well.
      return refuse(
          storeRefusedAlert(tr("The lock file %s cannot be used, and without it two "
                               "sessions could write to the store at once. Remove the "
                               "file or make it yours, then try again.",
                               lock)),
          ": " + tr("the lock file %s cannot be used", lock) + " (" + storeLock.error() + ")");
    case files::FileLock::State::busy:
      break;
  }
  return refuse(alreadyOpenAlert(),
                " " + tr("(its store %s is in use): quit it there first", store.dir()));
}

bool AppDelegate::refuse(const Alert& alert, const std::string& more) {
  refused = true;
  Desktop& desktop = platform.desktop;
  desktop.writeStderr("pomelyn: " + alert.message + more + "\n");
  desktop.showAlert(alert, [&desktop] { desktop.exit(1); });
  return false;
}

void AppDelegate::applicationDidFinishLaunching() {
  if (selfTest != nullptr) {
    selfTest->prepare();
  } else if (!claimStore()) {
    return;
  }
  store.start();

  platform.desktop.installMenuBar(buildMenu());

  WebViewConfig config;
  config.scheme = &scheme;
  if (selfTest != nullptr) {
    config.ephemeralData = true;
    config.userScripts.push_back({SelfTest::consoleScript});
  }
  config.userScripts.push_back({versionScript(platform.desktop.bundleVersion().value_or(""))});
  launchPrefs = pagePrefs();
  config.userScripts.push_back({desktopScript(launchPrefs)});
  // the page spares a software GPU its costly drawing from the first frame
  const std::optional<std::string> renderer = platform.desktop.glRenderer();
  if (std::string gl = glScript(renderer); !gl.empty()) {
    config.userScripts.push_back({gl});
  }
  config.softwareGl = renderer && softwareRenderer(*renderer);
  web = &platform.webHost.createWebView(config, *this);
  photos.attach(web);

  WindowConfig windowConfig;
  windowConfig.title = appName;
  windowConfig.minimumSize = {minimumWidth, minimumHeight};
  if (selfTest != nullptr) {
    windowConfig.contentSize = {SelfTest::windowWidth, SelfTest::windowHeight};
    windowConfig.fixedSize = true;
  } else {
    windowConfig.contentSize = {normalWidth, normalHeight};
    windowConfig.autosaveName = "PomelynWindow";
  }
  platform.desktop.createWindow(windowConfig, *web);

  web->load(selfTest != nullptr ? "pomelyn://app/index.html?selftest" : "pomelyn://app/index.html",
            loadTimeoutSeconds);
  if (selfTest != nullptr) selfTest->start(web);
  platform.desktop.present();
}

bool AppDelegate::applicationShouldTerminate() {
  if (selfTest != nullptr) {
    selfTest->quitRequested();  // ends the process itself
    return false;
  }
  if (refused) {
    platform.desktop.exit(1);  // the alert's own end, come early
    return false;
  }
  if (web == nullptr) return true;
  // A request while the page is still flushing joins the pending one: one flush, one end.
  if (quitting) return false;
  quitting = true;

  // Shared by the script's completion and the timer: the first to run ends the application.
  const Once<> replyStep([desktop = &platform.desktop] { desktop->terminate(); });
  web->callAsync(flushScript, {}, [replyStep](bool) { replyStep(); });
  platform.clock.after(flushSeconds, replyStep);
  return false;
}

void AppDelegate::menuCmd(const std::optional<std::string>& word) {
  if (!word || web == nullptr) return;
  // Only the words of the menu's own items are handed to the page, whoever activates the
  // action (the menu, a shortcut, or another process over D-Bus): nothing else is ever spliced
  // into the page script.
  static const std::vector<Menu> menus = buildMenu();
  for (const Menu& menu : menus) {
    for (const MenuItem& item : menu.items) {
      if (item.represented == *word) return web->evaluate(menuScript(*word));
    }
  }
}

void AppDelegate::showAbout() {
  platform.desktop.showAbout({appName, platform.desktop.bundleVersion().value_or(""), credits()});
  platform.desktop.present();
}

void AppDelegate::application(const std::vector<std::string>& paths) {
  if (selfTest != nullptr) {
    std::string list;
    for (const std::string& path : paths) {
      if (!list.empty()) list += ", ";
      list += path;
    }
    selfTest->note("ignored during the self-test: open " + list);
    return;
  }
  if (refused) return;  // no page will ever take them
  for (const std::string& path : paths) photos.open(path);
}

void AppDelegate::pictureData(files::OpenFile picture, const std::string& name) {
  if (selfTest != nullptr) {
    selfTest->note("ignored during the self-test: a picture pasted or dropped, " + name);
    return;
  }
  photos.openData(std::move(picture), name);
}

}  // namespace pomelyn

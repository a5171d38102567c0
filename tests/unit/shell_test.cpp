// The shell on the fake platform: launch, navigation policy, quit sequence, menu bar.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "app_fixture.h"

namespace pomelyn::testing {
namespace {

using fake::FakePlatform;

// The prefix ends inside an open JavaScript string literal. The rows add the escaped version and
// the closing quote.
const std::string versionPrefix =
    "document.documentElement.classList.add('mac'); window.POMELYN_VERSION = '";

using ShellTest = AppFixture;

TEST_F(ShellTest, VersionScriptKeepsOrdinaryVersionsAndEscapesTheRest) {
  struct Row {
    const char* label;
    std::string version;
    std::string expected;
  } rows[] = {
      {"ordinary", "1.4", versionPrefix + "1.4';"},
      {"missing version", "", versionPrefix + "';"},
      {"non-ASCII kept", "1.4\u00b7beta", versionPrefix + "1.4\u00b7beta';"},
      {"quote", "1'; alert(1); '", versionPrefix + "1\\'; alert(1); \\'';"},
      {"backslash", "a\\", versionPrefix + "a\\\\';"},
      {"line break", "1\n2", versionPrefix + "1\\x0a2';"},
      {"line separator", "1\u20282", versionPrefix + "1\\u20282';"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(versionScript(row.version), row.expected);
  }
}

TEST_F(ShellTest, GlScriptTellsThePageWhetherTheRendererIsSoftware) {
  // llvmpipe, SwiftShader and softpipe count as software wherever they stand in the renderer's
  // name, and the name is escaped like the version. With no known renderer the script is empty, so
  // the page is not told a guess.
  struct Row {
    const char* label;
    std::optional<std::string> renderer;
    std::string expected;
  } rows[] = {
      {"Mesa llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)",
       "window.POMELYN_GL = { software: true, renderer: 'llvmpipe (LLVM 15.0.6, 256 bits)' };"},
      {"SwiftShader, any case", "Google SwiftShader",
       "window.POMELYN_GL = { software: true, renderer: 'Google SwiftShader' };"},
      {"softpipe", "softpipe", "window.POMELYN_GL = { software: true, renderer: 'softpipe' };"},
      {"a real GPU", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
       "window.POMELYN_GL = { software: false, renderer: 'Mesa Intel(R) UHD Graphics 620 (KBL "
       "GT2)' };"},
      {"a name that tries to end the literal", "x'; alert(1); '",
       "window.POMELYN_GL = { software: false, renderer: 'x\\'; alert(1); \\'' };"},
      {"unknown: nothing said", std::nullopt, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(glScript(row.renderer), row.expected);
  }
}

TEST_F(ShellTest, LaunchTellsThePageAboutTheGpuAfterTheVersion) {
  // The renderer must be set before the launch, since the scripts are put together there.
  fake.desktop.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  launch();

  ASSERT_TRUE(fake.webHost.config);
  const auto& scripts = fake.webHost.config->userScripts;
  // The order is version, desktop, GL. The GL script comes last, so the desktop script keeps index
  // 1 whether or not a renderer is known.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source, versionPrefix + "1.4';");
  EXPECT_EQ(scripts[2].source, glScript(fake.desktop.renderer));
  // The same renderer name also decides the web host's setting, so the page and the engine are
  // told the same thing.
  EXPECT_TRUE(fake.webHost.config->softwareGl);
}

TEST_F(ShellTest, AHardwareGlKeepsTheEnginesGpuPainting) {
  fake.desktop.renderer = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
  launch();
  ASSERT_TRUE(fake.webHost.config);
  EXPECT_FALSE(fake.webHost.config->softwareGl);
}

TEST_F(ShellTest, DesktopScriptStatesTheSchemeMotionLanguagesAndNoHaptics) {
  using Scheme = DesktopPrefs::Scheme;
  // Default preferences give an empty colour scheme, which tells the page that the desktop states
  // none. Languages come from the desktop as text and are escaped like the version, as the last
  // row shows.
  struct Row {
    DesktopPrefs prefs;
    std::string expected;
  } rows[] = {
      {{},
       "window.POMELYN_DESKTOP = { colorScheme: '', reducedMotion: false, haptics: false, "
       "languages: [] };"},
      {{Scheme::dark, true, {"de-AT", "de"}},
       "window.POMELYN_DESKTOP = { colorScheme: 'dark', reducedMotion: true, haptics: false, "
       "languages: ['de-AT', 'de'] };"},
      {{Scheme::light, false, {"x');alert(1);('"}},
       "window.POMELYN_DESKTOP = { colorScheme: 'light', reducedMotion: false, haptics: false, "
       "languages: ['x\\');alert(1);(\\''] };"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(desktopScript(row.prefs), row.expected);
    // The change script is the start script followed by an event. The object is replaced before
    // the event goes out, so a listener that reads it gets the new values.
    EXPECT_EQ(desktopChangeScript(row.prefs),
              row.expected + " window.dispatchEvent(new Event('pomelyn-desktop'));");
  }
}

TEST_F(ShellTest, ThePageHearsOfEveryDesktopChangeAndAReloadedPageToo) {
  fake.desktop.desktopPrefs = {DesktopPrefs::Scheme::dark, false, {"de"}};
  launch();
  // The start script is fixed at launch with the preferences of that moment, here dark.
  EXPECT_EQ(fake.webHost.config->userScripts.at(1).source,
            desktopScript({DesktopPrefs::Scheme::dark, false, {"de"}}));
  auto& evaluated = fake.webHost.view.evaluated;
  app().didCommitNavigation();  // the first page: the start script says it all
  EXPECT_TRUE(evaluated.empty());

  const DesktopPrefs light{DesktopPrefs::Scheme::light, true, {"de"}};
  // The fake's preferences are changed before the notice, because the notice carries no values and
  // the app has to read them again.
  fake.desktop.desktopPrefs = light;
  app().desktopPrefsChanged();
  ASSERT_EQ(evaluated.size(), 1u);
  EXPECT_EQ(evaluated[0], desktopChangeScript(light));

  app().didCommitNavigation();  // a reload starts with the launch's script: it hears again
  ASSERT_EQ(evaluated.size(), 2u);
  // The reloaded page was started with the script that says dark, although the desktop is light by
  // now. Without this second evaluation it would keep the old scheme.
  EXPECT_EQ(evaluated[1], desktopChangeScript(light));
}

TEST_F(ShellTest, NormalLaunchConfiguresTheScriptsTheWindowAndTheStartPage) {
  // A missing version must still give a valid script with an empty string in it.
  fake.desktop.version = std::nullopt;
  launch();

  ASSERT_TRUE(fake.webHost.config);
  const auto& config = *fake.webHost.config;
  // The cast is asserted first because the next line reads through the same pointer.
  ASSERT_TRUE(dynamic_cast<BundleScheme*>(config.scheme));
  EXPECT_EQ(dynamic_cast<BundleScheme*>(config.scheme)->root, "/opt/pomelyn/share/pomelyn/web");
  EXPECT_FALSE(config.ephemeralData);
  // No renderer is set here, so there is no GL script and only the version and desktop scripts
  // remain.
  ASSERT_EQ(config.userScripts.size(), 2u);
  EXPECT_EQ(config.userScripts[0].source, versionPrefix + "';");
  EXPECT_EQ(config.userScripts[1].source, desktopScript({}));
  EXPECT_EQ(fake.webHost.delegate, &app());

  ASSERT_TRUE(fake.desktop.window);
  EXPECT_EQ(fake.desktop.window->title, "Pomelyn");
  EXPECT_EQ(fake.desktop.window->contentSize.width, 1320);
  EXPECT_EQ(fake.desktop.window->contentSize.height, 860);
  EXPECT_EQ(fake.desktop.window->minimumSize.width, 820);
  EXPECT_EQ(fake.desktop.window->minimumSize.height, 560);
  EXPECT_FALSE(fake.desktop.window->fixedSize);
  EXPECT_EQ(fake.desktop.window->autosaveName, "PomelynWindow");

  ASSERT_EQ(fake.webHost.view.loads.size(), 1u);
  EXPECT_EQ(fake.webHost.view.loads[0].first, "pomelyn://app/index.html");
  EXPECT_EQ(fake.webHost.view.loads[0].second, 60);
  EXPECT_EQ(fake.desktop.menus.size(), 5u);
  EXPECT_EQ(fake.desktop.presented, 1);
  EXPECT_EQ(app().webView(), &fake.webHost.view);
  // Loading the start page is not enough: the intake becomes ready only when the page sends its
  // ready message.
  EXPECT_FALSE(app().photoIntake().isReady());
}

TEST_F(ShellTest, SelfTestLaunchAddsTheConsoleScriptFirstAndAFixedWindow) {
  // The self-test must be entered before the launch, which picks the scripts, the window and the
  // start address by it.
  enterSelfTest();
  fake.desktop.desktopPrefs.languages = {"de"};
  launch();

  const auto& config = *fake.webHost.config;
  // Ephemeral data keeps one run's page data from reaching the next, so every run starts from the
  // same state.
  EXPECT_TRUE(config.ephemeralData);
  ASSERT_EQ(config.userScripts.size(), 3u);
  // The console script comes before the others, so it is already in place when they run.
  EXPECT_EQ(config.userScripts[0].source, SelfTest::consoleScript);
  EXPECT_EQ(config.userScripts[1].source, versionPrefix + "1.4';");
  // The desktop's German is left out on purpose: the expected script has an empty language list,
  // so the run does not depend on the machine's language.
  EXPECT_EQ(config.userScripts[2].source, desktopScript({}));  // the self-test plays in English

  EXPECT_EQ(fake.desktop.window->contentSize.width, 1280);
  EXPECT_EQ(fake.desktop.window->contentSize.height, 800);
  // A run has the same window each time: a fixed 1280 by 800 and no autosave name, where a normal
  // launch has 1320 by 860 that can be resized and is saved under a name.
  EXPECT_TRUE(fake.desktop.window->fixedSize);
  EXPECT_EQ(fake.desktop.window->autosaveName, "");
  EXPECT_EQ(fake.webHost.view.loads.at(0).first, "pomelyn://app/index.html?selftest");
  // The launch also hands the web view to the run's snapshots; without one they fail with "no web
  // view".
  EXPECT_EQ(run->pictures().view(), &fake.webHost.view);
}

TEST_F(ShellTest, NavigationPolicy) {
  launch();
  // allowed means that the view itself loads the address. openedOutside means that the view
  // refuses it and the desktop opens it instead, which happens only for http and https that the
  // user started. When both are false, the address goes nowhere. Schemes are compared exactly, so
  // "HTTPS:" is refused even when clicked.
  struct Row {
    const char* label;
    std::optional<std::string> url;
    bool userStarted;
    bool allowed;
    bool openedOutside;
  } rows[] = {
      {"start page", "pomelyn://app/index.html", false, true, false},
      {"blank frame", "about:blank", false, true, false},
      {"blob", "blob:pomelyn://app/1234", false, true, false},
      {"data", "data:image/png;base64,AAAA", false, true, false},
      {"https link clicked", "https://example.org/page", true, false, true},
      {"http link clicked", "http://example.org/", true, false, true},
      {"https frame or script", "https://example.org/page", false, false, false},
      {"http frame or script", "http://example.org/", false, false, false},
      {"scheme compared exactly", "HTTPS://example.org/", true, false, false},
      {"upper-case in-view scheme", "Pomelyn://app/index.html", true, false, false},
      {"mailto", "mailto:someone@example.org", true, false, false},
      {"file", "file:///etc/passwd", true, false, false},
      {"no scheme", "index.html", true, false, false},
      {"no URL", std::nullopt, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // The fake keeps adding to this list, so it is emptied for each row.
    fake.desktop.opened.clear();
    EXPECT_EQ(app().decidePolicy(row.url, row.userStarted), row.allowed);
    if (row.openedOutside) {
      // The address is passed on unchanged, and exactly once.
      EXPECT_EQ(fake.desktop.opened, std::vector<std::string>{*row.url});
    } else {
      EXPECT_TRUE(fake.desktop.opened.empty());
    }
  }
}

TEST_F(ShellTest, SelfTestOpensNoLinkOutside) {
  enterSelfTest();
  launch();
  // In a normal launch this same click opens the link outside. Here the view refuses it too, but
  // nothing leaves the app.
  EXPECT_FALSE(app().decidePolicy("https://example.org/x", true));
  EXPECT_TRUE(fake.desktop.opened.empty());
}

TEST_F(ShellTest, SelfTestKeepsThePageStoreInTheRunFolderOnly) {
  enterSelfTest();
  launch();
  fake::ReplyProbe probe;
  app().userContentController({{"action", "store"}, {"op", "set"}, {"key", "k"}, {"value", "v"}},
                              probe.reply());
  fake.clock.runBackground();  // the write is made, then answered
  EXPECT_EQ(probe.value, PageValue(true));
  // The value lies under the run's own folder as a file named after the key.
  EXPECT_EQ(readFile(runDir.path + "/run/store/k"), "v");
  // The whole application folder must be absent, not just the key, so even creating it empty would
  // fail the test.
  EXPECT_FALSE(std::filesystem::exists(dataHome.path + "/Pomelyn"));
}

TEST_F(ShellTest, LostWebContentProcessClearsReadyAndReloads) {
  launch();
  fake::ReplyProbe ready;
  app().userContentController({{"action", "ready"}}, ready.reply());
  // This makes sure that the later check sees a change from ready to not ready, and not a state
  // that was never ready.
  ASSERT_TRUE(app().photoIntake().isReady());
  app().webContentProcessDidTerminate();
  EXPECT_FALSE(app().photoIntake().isReady());
  EXPECT_EQ(fake.webHost.view.reloads, 1);
  // The reloaded page has not yet reported ready, so the picture waits in the queue instead of
  // being sent to a page that cannot take it.
  app().openPicture("/tmp/after-crash.jpg");
  EXPECT_EQ(app().photoIntake().queued(), std::deque<std::string>{"/tmp/after-crash.jpg"});
}

TEST_F(ShellTest, ANewPageStartsWithoutWhatWasHandedToTheOneBefore) {
  launch();
  // Sends a message, runs the background work that store messages need for their answer, and
  // returns the reply. The reply must have arrived by then, as the probe ends with the call.
  const auto post = [&](PageValue body) {
    fake::ReplyProbe probe;
    app().userContentController(std::move(body), probe.reply());
    fake.clock.runBackground();
    return probe.value;
  };
  // Builds one of the two parts of an upload called "u1" for the key "k". Parts belong together by
  // the upload's name, and index counts from 0.
  const auto part = [](const char* value, int index) {
    return PageValue{{"action", "store"}, {"op", "set"}, {"key", "k"},    {"value", value},
                     {"part", index},     {"parts", 2},  {"upload", "u1"}};
  };
  ASSERT_EQ(post({{"action", "ready"}}), PageValue(true));
  ASSERT_EQ(post(part("a", 0)), PageValue(true));
  app().didCommitNavigation();  // a reload, say
  EXPECT_FALSE(app().photoIntake().isReady());
  // Had the part from before the navigation been kept, this one would complete the upload and
  // store "ab", mixing the data of two pages. It is refused instead, and the key stays empty.
  EXPECT_EQ(post(part("b", 1)), PageValue(false)) << "the old page's first part was kept";
  EXPECT_EQ(post({{"action", "store"}, {"op", "get"}, {"key", "k"}}), PageValue(nullptr));
}

// --- Quit sequence ---

TEST_F(ShellTest, QuitWithoutWebViewEndsAtOnce) {
  // Nothing was launched, so there is no page with changes to save, and the app may end without
  // waiting.
  EXPECT_TRUE(app().applicationShouldTerminate());
  EXPECT_TRUE(app().applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(ShellTest, SlowFlushIsCutOffAfterOneAndAHalfSecondsAndEndsOnce) {
  launch();
  // False means not yet: the app first asks the page to save and then ends itself by calling
  // terminate.
  EXPECT_FALSE(app().applicationShouldTerminate());
  auto& calls = fake.webHost.view.asyncCalls;
  ASSERT_EQ(calls.size(), 1u);
  // The script checks each step of the path before the call, so a page without a flush does not
  // throw but returns true at once. The await makes the completion wait for the save to finish.
  EXPECT_EQ(calls[0].body,
            "if (window.Pomelyn && Pomelyn.UI && Pomelyn.UI.flush) { await Pomelyn.UI.flush(); } "
            "return true;");
  EXPECT_TRUE(calls[0].args.empty());

  // The cut-off is at 1.5 s: nothing at 1.49 s, the end 0.01 s later.
  fake.clock.advance(1.49);
  EXPECT_EQ(fake.desktop.terminations, 0);
  fake.clock.advance(0.01);
  EXPECT_EQ(fake.desktop.terminations, 1);
  fake.clock.advance(3.5);  // the flush finishes at 5 s
  // At 5 s the flush finally reports. The app has already ended itself once, and the late
  // completion must not do it again.
  calls[0].completion(true);
  EXPECT_EQ(fake.desktop.terminations, 1);
}

TEST_F(ShellTest, FlushThatSettlesEarlyEndsThenAndTheTimerDoesNothing) {
  struct Row {
    const char* label;
    bool ok;  // false: the flush threw, or the page has no flush and the script failed
  } rows[] = {{"resolved", true}, {"threw", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A delegate that has begun to quit stays in that state, so each row gets its own platform and
    // delegate instead of the fixture's.
    FakePlatform local;
    AppDelegate delegate(local.platform, nullptr);
    delegate.applicationDidFinishLaunching();
    delegate.applicationShouldTerminate();
    local.clock.advance(0.2);
    // The outcome makes no difference: a flush that threw also ends the app at once, as there is
    // nothing more to wait for.
    local.webHost.view.asyncCalls.at(0).completion(row.ok);
    EXPECT_EQ(local.desktop.terminations, 1);
    // This brings the time to 2.2 s, past the 1.5 s cut-off, so the timer has had its chance to
    // end the app a second time.
    local.clock.advance(2);
    EXPECT_EQ(local.desktop.terminations, 1);
  }
}

TEST_F(ShellTest, SecondQuitRequestJoinsThePendingOne) {
  launch();
  EXPECT_FALSE(app().applicationShouldTerminate());
  EXPECT_FALSE(app().applicationShouldTerminate());  // e.g. SIGTERM while closing
  // The second request starts neither a second flush nor a second timer, so there is one call here
  // and one termination below.
  EXPECT_EQ(fake.webHost.view.asyncCalls.size(), 1u);
  fake.clock.advance(2);
  EXPECT_EQ(fake.desktop.terminations, 1);
}

TEST_F(ShellTest, SelfTestQuitNeverRunsTheFlush) {
  enterSelfTest();
  launch();
  // The quit is still held back, but the shell neither asks the page to save nor ends the app
  // itself.
  EXPECT_FALSE(app().applicationShouldTerminate());
  EXPECT_TRUE(fake.webHost.view.asyncCalls.empty());
  EXPECT_EQ(fake.desktop.terminations, 0);
}

// --- Menu bar ---

// The command words the page's menu handler (`function menu(word)` in web/js) takes: the
// labels of its switch, read from the page's own source.
std::set<std::string> pageMenuWords() {
  // The files are searched in no fixed order and the first one with the handler is used, so only
  // one file may define it at the start of a line.
  for (const auto& entry : std::filesystem::directory_iterator(POMELYN_WEB_JS)) {
    const std::string source = readFile(entry.path().string());
    const size_t start = source.find("\nfunction menu(word)");
    if (start == std::string::npos) continue;
    // The handler ends at the first closing brace at the start of a line; braces inside it are
    // indented and do not match. If there is no such brace, the text runs to the end of the file,
    // as substr cuts an overlong length.
    const size_t end = source.find("\n}\n", start);
    const std::string handler = source.substr(start, end - start);
    std::set<std::string> words;
    // Only labels in single quotes made of plain letters are found. A word with a digit or a
    // hyphen, or one in double quotes, would be missed and reported as unknown to the page.
    const std::regex label(R"(case '([A-Za-z]+)':)");
    for (std::sregex_iterator it(handler.begin(), handler.end(), label), last; it != last; ++it) {
      words.insert((*it)[1]);
    }
    return words;
  }
  // The failure does not stop the test, so the empty set returned here makes the caller's
  // comparisons fail as well.
  ADD_FAILURE() << "no function menu(word) in " << POMELYN_WEB_JS;
  return {};
}

TEST(MenuWords, EveryMenuWordIsOneThePageTakesAndTheRestAreTheToolbars) {
  // Items without a represented word are skipped, and a word used by several items counts once.
  std::set<std::string> menuWords;
  for (const Menu& menu : buildMenu()) {
    for (const MenuItem& item : menu.items) {
      if (item.represented) menuWords.insert(*item.represented);
    }
  }
  const std::set<std::string> pageWords = pageMenuWords();
  // The first direction: a menu word without a case in the page's handler would be a menu item
  // that does nothing.
  for (const std::string& word : menuWords) {
    EXPECT_EQ(pageWords.count(word), 1u) << "the page has no case for the menu word " << word;
  }
  // The page's words that no menu item sends: its toolbar buttons' and letter keys' alone.
  // A word added to the page belongs in the menu bar or here.
  const std::set<std::string> toolbarOnly = {"undo", "rotate", "gather", "pause", "holder"};
  std::set<std::string> notInMenu;
  for (const std::string& word : pageWords) {
    if (menuWords.count(word) == 0) notInMenu.insert(word);
  }
  // The second direction is an exact match, so it also fails when a listed word gets a menu item.
  // If "undo" moved into the menu bar, it would have to leave the list.
  EXPECT_EQ(notInMenu, toolbarOnly);
}

TEST_F(ShellTest, MenuCommandsEvaluateExactlyTheMenuScript) {
  launch();
  // These words must all be known to the app, since a word it does not know evaluates nothing.
  for (const char* word :
       {"prefs", "addPhoto", "home", "preview", "edges", "tidy", "hint", "ghost", "fit"}) {
    SCOPED_TRACE(word);
    fake.webHost.view.evaluated.clear();
    // The word goes into the script's quotes as it is. The guard in front of the call makes the
    // script do nothing while the page has no menu function yet.
    app().menuCmd(std::string(word));
    EXPECT_EQ(
        fake.webHost.view.evaluated,
        std::vector<std::string>{std::string("Pomelyn.menu && Pomelyn.menu('") + word + "')"});
  }
}

TEST_F(ShellTest, MenuCommandWithoutAKnownWordDoesNothing) {
  launch();
  app().menuCmd(std::nullopt);
  // This word would close the quotes and add a statement of its own. It is dropped because it is
  // not one of the known words, so nothing is evaluated at all.
  app().menuCmd(std::string("tidy'); document.body.remove(); ('"));
  // Words are compared with their case, so "Tidy" is not "tidy".
  app().menuCmd(std::string("Tidy"));
  EXPECT_TRUE(fake.webHost.view.evaluated.empty());
}

TEST_F(ShellTest, AboutShowsThreePartCreditsAndTheBundleVersion) {
  // The About panel works before any launch, without a window or a web view.
  app().showAbout();
  ASSERT_EQ(fake.desktop.abouts.size(), 1u);
  const auto& about = fake.desktop.abouts[0];
  EXPECT_EQ(about.name, "Pomelyn");
  EXPECT_EQ(about.version, "1.4");
  // The parts are separated by blank lines. Two separators and no third one mean exactly three
  // parts, and the 2 added to each position steps over the separator's two line breaks.
  const auto first = about.credits.find("\n\n");
  const auto second = about.credits.find("\n\n", first + 2);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(about.credits.find("\n\n", second + 2), std::string::npos);
  // The first part is only checked for a web address, while the other two are compared word for
  // word.
  EXPECT_NE(about.credits.substr(0, first).find("https://"), std::string::npos);
  EXPECT_EQ(about.credits.substr(first + 2, second - first - 2),
            "No ads. No tracking. Works offline.");
  EXPECT_EQ(about.credits.substr(second + 2),
            "Made with three.js (MIT). Fonts: Fredoka and Baloo Bhaijaan 2 (SIL Open Font "
            "License); their licences are in the app (share/pomelyn/web/fonts, web/lib).");
  // There was no launch here, so the count of 1 comes from showing the panel itself.
  EXPECT_EQ(fake.desktop.presented, 1);
}

}  // namespace
}  // namespace pomelyn::testing

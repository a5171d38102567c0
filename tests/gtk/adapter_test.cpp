// The GTK adapter's pure pieces: page message conversion, the kept window state, texts, type
// lookups and the menu bar's action table. None of them needs a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "FakePlatform.h"
#include "platform/gtk/GtkDesktop.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/MenuBar.h"
#include "platform/gtk/PageMessages.h"
#include "platform/gtk/WindowState.h"
#include "platform/gtk/XdgPaths.h"
#include "shell/AppDelegate.h"

namespace pomelyn::gtk {
namespace {

// Gives balanced JSON with `depth` arrays inside one another: 3 gives [[[]]], and 0 gives the
// empty text, which is not JSON. The depth must not be negative, since it becomes an unsigned
// length.
std::string nestedArrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Whatever cannot be converted must come back as the null PageValue and not as an exception, so
// one comparison serves the good and the refused rows alike.
TEST(GtkPageValue, MessageBodiesBecomePageValuesOrNull) {
  struct Case {
    const char* label;
    std::string json;
    PageValue expected;
  };
  // The limit is pinned from both sides: maxMessageDepth levels parse, one more gives null. The
  // row with brackets inside a text holds 4000 of them in one string at nesting depth 1, so a
  // check that counted brackets without tracking strings would misjudge it.
  const Case cases[] = {
      {"map", R"({"action":"store","op":"get","key":"k"})",
       PageValue{{"action", "store"}, {"op", "get"}, {"key", "k"}}},
      {"text", R"("ready")", PageValue("ready")},
      {"brackets inside texts do not count as nesting", "{\"text\":\"" + nestedArrays(2000) + "\"}",
       PageValue{{"text", nestedArrays(2000)}}},
      {"nesting at the limit", nestedArrays(maxMessageDepth),
       PageValue::parse(nestedArrays(maxMessageDepth))},
      {"nesting past the limit", nestedArrays(maxMessageDepth + 1), PageValue()},
      {"very deep nesting", nestedArrays(200000), PageValue()},
      {"malformed", "{\"a\":", PageValue()},
      {"lone surrogate escape", R"({"text":"\ud800"})", PageValue()},
      {"empty", "", PageValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(pageValueFromJson(c.json.c_str()), c.expected);
  }
  // A null pointer is accepted and reads like the empty text. It stands outside the table because
  // a std::string cannot hold it.
  EXPECT_EQ(pageValueFromJson(nullptr), PageValue());
}

// Bodies made by script in a context of their own, read both ways: straight from the value,
// and through its JSON text, as every body was read before long texts took a shorter way.
TEST(GtkPageValue, BodiesWithLongTextsReadAsTheirJsonDoes) {
  // One context serves all rows, since the helper functions defined in it next are globals that
  // the row scripts call.
  auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
  // long: a text past the length at which it is read straight from the value
  GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(
      context.get(),
      "function long(unit) { return unit.repeat(Math.ceil(70000 / unit.length)); }"
      "function body(value) { return {action: 'store', op: 'set', key: 'k', value}; }",
      -1));
  // The -1 tells JavaScriptCore that the script ends at its NUL. Each result is a new reference,
  // which the returned pointer owns and releases.
  auto run = [&](const char* script) {
    return GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), script, -1));
  };
  struct Case {
    const char* label;
    const char* script;
    bool refused;  // null both ways
  };
  // long() counts in UTF-16 units, as script does. 'é€😀x' has 5 units (the emoji takes two), so it
  // is repeated 14000 times to reach 70000 units, which are 140000 bytes of UTF-8. The surrogate
  // rows put the unpaired half after a long text, so the text itself is past the length but has no
  // valid UTF-8 form.
  const Case cases[] = {
      {"ASCII", R"(body(long('b')))", false},
      {"Latin-1, two-, three- and four-byte UTF-8", R"(body(long('é€😀x')))", false},
      {"a NUL and quotes inside", R"(body(long('a\u0000"\\')))", false},
      {"two long texts beside short ones and numbers",
       R"(({a: long('a'), b: long('b'), n: 1.5, i: 3, t: true, z: null, s: 'short'}))", false},
      {"an own __proto__ key", R"(JSON.parse('{"__proto__": 1, "x": "' + long('x') + '"}'))",
       false},
      {"a long text in a nested object", R"(({nested: {value: long('n')}}))", false},
      {"an array of long texts", R"([long('a'), long('b')])", false},
      {"a long text alone", R"(long('t'))", false},
      {"a lone high surrogate", R"(body(long('a') + '\ud800' + 'tail'))", true},
      {"a lone low surrogate at the end", R"(body(long('a') + '\udc00'))", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto value = run(c.script);
    // Stops the test here on a null value, before the JSC calls below would be handed it.
    ASSERT_TRUE(value);
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    const PageValue expected = pageValueFromJson(json.get());
    // Checked apart from the comparison below: if both ways wrongly gave null they would agree,
    // and the row would pass without having tested anything.
    EXPECT_EQ(expected.is_null(), c.refused);
    EXPECT_EQ(pageValueFromJsc(value.get()), expected);
  }
  // undefined has no JSON text to compare with, so it is checked alone against null.
  auto undefinedValue = run("undefined");
  EXPECT_EQ(pageValueFromJsc(undefinedValue.get()), PageValue());
}

// The byte 0xff never occurs in UTF-8. It is replaced by U+FFFD, the bytes ef bf bd, and the valid
// "ok" before it is kept.
TEST(GtkPageValue, ReplyTextsThatAreNotUtf8AreRepairedNotThrown) {
  EXPECT_EQ(replyJson(PageValue{"a", 1, nullptr}), R"(["a",1,null])");
  EXPECT_EQ(replyJson(PageValue(std::string("ok\xff"))), "\"ok\xef\xbf\xbd\"");
}

// Each test gets its own temporary folder. The Pomelyn folder inside it does not exist at first: a
// test either creates it before write() or leaves that to saveWindowState.
class GtkWindowStateTest : public ::testing::Test {
 protected:
  // Replaces the whole file. The stream is a temporary, so it is flushed and closed before the
  // path is returned. It creates no folders, and a failed open goes unreported.
  std::string write(const std::string& text) {
    std::ofstream(path) << text;
    return path;
  }
  std::string read() {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  fake::TempDir dir;
  // Must stay below `dir`, because its initializer reads dir.path and members are initialized in
  // the order they are declared.
  std::string path = dir.path + "/Pomelyn/window.ini";
};

TEST_F(GtkWindowStateTest, SavedStateComesBackAndOtherGroupsStay) {
  std::filesystem::create_directories(dir.path + "/Pomelyn");
  // A group the window code does not own is put there first, so a save that rewrote the file from
  // nothing would lose it.
  write("[Other]\nkey=kept\n");
  ASSERT_TRUE(saveWindowState(path, "PomelynWindow", {1000, 742, true, false}));
  auto state = loadWindowState(path, "PomelynWindow");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->width, 1000);
  EXPECT_EQ(state->height, 742);
  EXPECT_TRUE(state->maximized);
  EXPECT_FALSE(state->fullscreen);
  // Both lines are looked for as one text, so the key must still stand directly under its own
  // group.
  EXPECT_NE(read().find("[Other]\nkey=kept"), std::string::npos);
}

TEST_F(GtkWindowStateTest, SaveKeepsTheFileAndItsFolderPrivateWhateverTheUmask) {
  // With a umask of 0 nothing is masked away, so the modes seen below are the ones the save asked
  // for. Under the common 022, for instance, a folder asked for as 0777 would already come out as
  // 0755.
  const fake::ScopedUmask open(0);
  const std::string parent = dir.path + "/state";
  // Neither of the two folders exists yet, so the save has to make both.
  path = parent + "/Pomelyn/window.ini";
  ASSERT_TRUE(saveWindowState(path, "PomelynWindow", {900, 600, false, true}));
  EXPECT_TRUE(loadWindowState(path, "PomelynWindow")->fullscreen);
  EXPECT_EQ(fake::modeOf(path), 0600);
  EXPECT_EQ(fake::modeOf(parent + "/Pomelyn"), 0700);
  EXPECT_EQ(fake::modeOf(parent), 0700);  // made here: private, as XDG asks

  // Left open by an earlier version: the app's own folder is made private again, the user's
  // folder above it is left as it is.
  std::filesystem::permissions(parent, std::filesystem::perms::all);
  // Both folders now exist with mode 0777, so modes given only at creation would not be enough for
  // the checks after the next save.
  std::filesystem::permissions(parent + "/Pomelyn", std::filesystem::perms::all);
  ASSERT_TRUE(saveWindowState(path, "PomelynWindow", {900, 600, false, false}));
  EXPECT_EQ(fake::modeOf(parent + "/Pomelyn"), 0700);
  EXPECT_EQ(fake::modeOf(parent), 0777);
  EXPECT_EQ(fake::modeOf(path), 0600);
}

TEST_F(GtkWindowStateTest, UnusableSizesAreIgnored) {
  std::filesystem::create_directories(dir.path + "/Pomelyn");
  struct Case {
    const char* label;
    const char* text;
    // 0 stands for a size that is not used. Width and height count only as a pair: the row with
    // width=900 and no height expects 0 as well.
    int width;
    bool maximized;
  };
  // A bad size does not spoil the rest: the negative row still loads maximized=true. In the same
  // way, a maximized value that is no boolean reads as false and leaves the good size alone.
  const Case cases[] = {
      {"negative", "[PomelynWindow]\nwidth=-5\nheight=600\nmaximized=true\n", 0, true},
      {"not a number", "[PomelynWindow]\nwidth=wide\nheight=600\n", 0, false},
      {"one missing", "[PomelynWindow]\nwidth=900\n", 0, false},
      {"huge", "[PomelynWindow]\nwidth=99999999\nheight=600\n", 0, false},
      {"good", "[PomelynWindow]\nwidth=900\nheight=600\nmaximized=nonsense\n", 900, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write(c.text);
    auto state = loadWindowState(path, "PomelynWindow");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->width, c.width);
    EXPECT_EQ(state->maximized, c.maximized);
  }
  // A missing group or file gives no state at all, unlike the rows above, where a state comes back
  // without a size.
  write("[Elsewhere]\nwidth=900\nheight=600\n");
  EXPECT_FALSE(loadWindowState(path, "PomelynWindow"));
  EXPECT_FALSE(loadWindowState(dir.path + "/missing.ini", "PomelynWindow"));
}

TEST(GtkWindowFit, SizesShrinkToTheRoomButNotBelowTheMinimum) {
  struct Case {
    const char* label;
    // 0 in either direction means that the room that way is unknown, not that there is none.
    Extent room;
    Extent expected;
  };
  const Extent wanted{1320, 860};
  const Extent minimum{820, 560};
  // Each direction is worked out alone: the wanted size is cut to the room, then raised to the
  // minimum. For 784 by 428, the width goes 1320 to 784 to 820 and the height 860 to 428 to 560,
  // so the result may be larger than the room.
  const Case cases[] = {
      {"room enough", {1904, 1008}, {1320, 860}},
      {"a laptop: lower", {1350, 696}, {1320, 696}},
      {"narrower and lower", {1000, 600}, {1000, 600}},
      {"less than the minimum", {784, 428}, {820, 560}},
      {"room not known", {0, 0}, {1320, 860}},
      {"one way known", {0, 700}, {1320, 700}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Extent got = fitWithin(wanted, minimum, c.room);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

TEST(GtkTexts, OsVersionText) {
  EXPECT_EQ(osVersionText("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64");
  // Without a system name the comma goes too, and with an empty release below no space is left
  // after "Linux".
  EXPECT_EQ(osVersionText(std::nullopt, "6.1.0"), "Linux 6.1.0");
  EXPECT_EQ(osVersionText("Arch Linux", ""), "Arch Linux, Linux");
}

TEST(GtkTexts, AcceleratorsGtkCanParse) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // GTK parses key names and not characters, so "," has to become "comma". A key it does not know
  // gives nullopt.
  const Case cases[] = {
      {"<Control>q", "<Control>q"},
      {"<Control>,", "<Control>comma"},
      {"<Control><Shift>h", "<Control><Shift>h"},
      {"F11", "F11"},
      {"<Control>NoSuchKey", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parsableAccelerator(c.in), c.out);
  }
}

// Records what the menu bar's rows ask for, one word a call.
class RecordedActions : public MenuActions {
 public:
  // A missing word is recorded as "-", so that a call without a word still leaves an entry.
  void pageCommand(const std::optional<std::string>& word) override {
    calls.push_back("page:" + word.value_or("-"));
  }
  void openAbout() override { calls.push_back("about"); }
  void quit() override { calls.push_back("quit"); }
  void minimize() override { calls.push_back("minimize"); }
  void showAll() override { calls.push_back("showAll"); }
  void toggleFullscreen() override { calls.push_back("fullscreen"); }
  void toggleMaximized() override { calls.push_back("maximize"); }
  void copy() override { calls.push_back("copy"); }
  void paste() override { calls.push_back("paste"); }
  void selectAll() override { calls.push_back("selectAll"); }
  std::vector<std::string> calls;
};

TEST(GtkMenuBar, EachActionDoesWhatItsItemSays) {
  struct Case {
    const char* action;
    std::optional<std::string> word;
    std::vector<std::string> calls;  // empty: the table has no such row
  };
  const Case cases[] = {
      {"menuCmd", "tidy", {"page:tidy"}},     {"menuCmd", std::nullopt, {"page:-"}},
      {"about", std::nullopt, {"about"}},     {"quit", std::nullopt, {"quit"}},
      {"close", std::nullopt, {"quit"}},  // the one window closed ends the app
      {"hide", std::nullopt, {"minimize"}},   {"minimize", std::nullopt, {"minimize"}},
      {"showAll", std::nullopt, {"showAll"}}, {"fullScreen", std::nullopt, {"fullscreen"}},
      {"zoom", std::nullopt, {"maximize"}},   {"copy", std::nullopt, {"copy"}},
      {"paste", std::nullopt, {"paste"}},     {"selectAll", "ignored", {"selectAll"}},
      {"hideOthers", std::nullopt, {}},       {"app.quit", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // A new recorder for each row, so `calls` holds only what this one action did.
    RecordedActions actions;
    EXPECT_EQ(MenuBar::perform(actions, c.action, c.word), !c.calls.empty());
    // performs() must agree with perform() on which actions have a row, and the comparison after
    // it shows that asking ran nothing a second time.
    EXPECT_EQ(MenuBar::performs(c.action), !c.calls.empty());
    EXPECT_EQ(actions.calls, c.calls);
  }
}

// An item whose action has no row is greyed out: only the one the desktop lacks may be.
TEST(GtkMenuBar, EveryActionOfTheMenuHasARowButHideOthers) {
  std::set<std::string> withoutRow;
  for (const Menu& menu : buildMenu()) {
    for (const MenuItem& item : menu.items) {
      if (item.separator) continue;
      if (!MenuBar::performs(item.action)) withoutRow.insert(item.action);
      // Checks both directions: a menuCmd item must carry a word, and an item with another action
      // must carry none.
      EXPECT_EQ(item.represented.has_value(), item.action == "menuCmd") << item.title;
    }
  }
  // Comparing whole sets also fails if hideOthers gains a row, not just if another action loses
  // its own.
  EXPECT_EQ(withoutRow, std::set<std::string>{"hideOthers"});
}

TEST(GtkDesktopTypes, MimeTypesByFileNameFromTheTypeDatabase) {
  GtkWebHost host;
  GtkDesktop desktop(host);
  struct Case {
    const char* name;
    std::optional<std::string> mime;
  };
  // The extension is matched whatever its case, and an unknown or absent one gives nullopt and not
  // a generic type. The answers come from the type database of the machine running the test.
  const Case cases[] = {
      {"a.png", "image/png"},      {"B.JPG", "image/jpeg"},        {"c.webp", "image/webp"},
      {"notes.txt", "text/plain"}, {"no-extension", std::nullopt}, {"x.zzqq", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(desktop.mimeTypeForFileName(c.name), c.mime);
  }
  EXPECT_TRUE(desktop.knowsMimeType("image/png"));
  EXPECT_FALSE(desktop.knowsMimeType("image/x-pomelyn-unknown"));
}

TEST(GtkDesktopFolders, DataHomeFollowsTheEnvironmentEachTime) {
  GtkWebHost host;
  GtkDesktop desktop(host);
  const char* old = g_getenv("XDG_DATA_HOME");
  // Copied because g_setenv may invalidate the pointer g_getenv returned. From here on `old` only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  g_setenv("XDG_DATA_HOME", "/srv/data/", TRUE);
  EXPECT_EQ(desktop.dataHome(), "/srv/data");
  // The XDG rules have relative paths ignored, so the default under the home folder applies. The
  // same desktop object answered with the earlier value, so a path cached in it would show up
  // here.
  g_setenv("XDG_DATA_HOME", "relative/data", TRUE);
  EXPECT_EQ(desktop.dataHome(), desktop.homeDir() + "/.local/share");
  // A variable that was unset must be unset again and not left as an empty text.
  if (old) {
    g_setenv("XDG_DATA_HOME", saved.c_str(), TRUE);
  } else {
    g_unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
}  // namespace pomelyn::gtk

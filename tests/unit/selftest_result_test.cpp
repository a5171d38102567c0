// The result file: the JSON writer, the shell facts and the atomic write.
#include <cmath>
#include <limits>

#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

namespace fs = std::filesystem;

// Checks how a result value becomes JSON text and then a file on disk. The SelfTestJson tests call
// ResultFile directly with no run behind them: jsonSafe swaps out values, json turns an object
// into text. The fixture tests go through a SelfTest instead: shellInfo works its facts out anew
// on each call from the fake clock and view, and writeResult puts a value into the run directory,
// where the tests read it back.
TEST(SelfTestJson, JsonSafeReplacesWhatJsonCannotHold) {
  const double inf = std::numeric_limits<double>::infinity();
  PageValue value = {{"ok", true},
                     {"n", 1.5},
                     {"list", {1, std::nan(""), {{"deep", -inf}}}},
                     {"text", "a/b"},
                     {"none", nullptr}};
  PageValue expected = {{"ok", true},
                        {"n", 1.5},
                        {"list", {1, nullptr, {{"deep", nullptr}}}},
                        {"text", "a/b"},
                        {"none", nullptr}};
  // The list holds one bad number itself and another in an object inside it, so equality needs the
  // replacement to go down through both kinds of container.
  EXPECT_EQ(ResultFile::jsonSafe(value), expected);
  EXPECT_EQ(ResultFile::jsonSafe(PageValue(inf)), PageValue(nullptr));
  EXPECT_EQ(ResultFile::jsonSafe(PageValue::binary({1, 2})).type(), PageValue::value_t::string);
}

TEST(SelfTestJson, WritesSortedKeysAndUnescapedSlashes) {
  const PageValue map = {{"steps", PageValue::array()},
                         {"shell", {{"window", "1280x800"}, {"arch", "x86_64"}}},
                         {"platform", "mac"},
                         {"ok", false},
                         {"errors", PageValue::array({"see /tmp/run"})}};
  EXPECT_EQ(ResultFile::json(map, false),
            R"({"errors":["see /tmp/run"],"ok":false,"platform":"mac",)"
            R"("shell":{"arch":"x86_64","window":"1280x800"},"steps":[]})");
  const std::string pretty = ResultFile::json(map, true);
  EXPECT_EQ(PageValue::parse(pretty), map);
  EXPECT_GT(splitLines(pretty).size(), 5u);
  // A parser reads \/ as a plain slash, so the round trip above cannot notice it; only the raw
  // text can.
  EXPECT_EQ(pretty.find("\\/"), std::string::npos);
}

TEST(SelfTestJson, FallsBackOnlyWhenTheValueIsNoMap) {
  EXPECT_EQ(std::string(ResultFile::jsonFallback).size(), 65u);
  EXPECT_EQ(ResultFile::json(PageValue::array({1}), true), ResultFile::jsonFallback);
  EXPECT_EQ(ResultFile::json(PageValue("text"), false), ResultFile::jsonFallback);
  const PageValue fallback = PageValue::parse(ResultFile::jsonFallback);
  EXPECT_EQ(fallback["ok"], false);
  // One undecodable byte costs that character, not the page's whole result.
  EXPECT_EQ(ResultFile::json({{"name", "bad \xff byte"}, {"ok", true}}, false),
            "{\"name\":\"bad \xEF\xBF\xBD byte\",\"ok\":true}");
}

TEST(SelfTestJson, SurvivesDeepNesting) {
  PageValue deep = PageValue::array();
  for (int i = 0; i < 100000; ++i) {
    PageValue outer = PageValue::array();
    // Moved, not copied: a copy would walk all the inner levels again on each pass.
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(SelfTestLog::text(deep).empty());
  PageValue map = PageValue::object();
  map["deep"] = std::move(deep);
  // The last argument turns a parse error into a discarded value, which fails is_object instead of
  // throwing. Both the nested text and the fallback would pass.
  EXPECT_TRUE(PageValue::parse(ResultFile::json(map, false), nullptr, false).is_object());
}

class SelfTestResult : public SelfTestFixture {};

TEST_F(SelfTestResult, ShellFactsRoundTheTimeAndCutTheSize) {
  struct Row {
    double elapsed;
    double seconds;
  };
  // 0.25 and 1.25 lie midway between two tenths and go up; rounding to even would give 0.2 and
  // 1.2. 0.04 drops to 0.
  const Row rows[] = {{0.25, 0.3}, {1.25, 1.3}, {12.34, 12.3}, {0.04, 0}, {0, 0}};
  SelfTest& run = started();
  view().size = {1280, 772.6};
  view().scaleFactor = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elapsed);
    // Assigned, not advanced, because the rows also go back in time, from 12.34 to 0.04.
    fake.clock.wall = run.started + row.elapsed;
    const PageValue shell = run.shellInfo();
    EXPECT_DOUBLE_EQ(shell["seconds"].get<double>(), row.seconds);
  }
  const PageValue shell = run.shellInfo();
  std::vector<std::string> keys;
  for (const auto& item : shell.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"arch", "os", "scale", "seconds", "snapFailures",
                                            "snaps", "webContentCrashes", "window"}));
  // 772.6 is cut to 772; rounding would give 773.
  EXPECT_EQ(shell["window"], "1280x772");
  EXPECT_EQ(shell["scale"], 2.0);
  EXPECT_EQ(shell["os"], fake.desktop.os);
  EXPECT_EQ(shell["arch"], SelfTest::arch);
  EXPECT_EQ(shell["snaps"], PageValue::array());
  EXPECT_EQ(shell["webContentCrashes"], 0);
}

TEST_F(SelfTestResult, ShellFactsWithoutAWebView) {
  SelfTest& run = prepared();
  const PageValue shell = run.shellInfo();
  EXPECT_EQ(shell["window"], "0x0");
  EXPECT_EQ(shell["scale"], 0.0);
}

TEST_F(SelfTestResult, WritesTheFileWholeAndLeavesNoTemporaryFile) {
  SelfTest& run = prepared();
  run.writeResult({{"ok", true}, {"path", "a/b"}});
  run.writeResult({{"ok", false}});
  EXPECT_EQ(result(), (PageValue{{"ok", false}}));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(runDir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted before the exact comparison that would
  // reveal a leftover temporary file.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"result.json", "selftest.log", "store"}));
}

TEST_F(SelfTestResult, AFailedWriteIsANoteAndTheRunGoesOn) {
  SelfTest& run = started();
  fs::remove_all(runDir);
  run.pageFailed("gone");
  EXPECT_NE(fake.desktop.out.find(
                "SELFTEST note result.json could not be written: No such file or directory\n"),
            std::string::npos);
  // No picture is delivered, so 30 s has to cover its 20 s limit and the 0.3 s exit delay.
  fake.clock.advance(30);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_FALSE(fs::exists(runDir));
}

}  // namespace
}  // namespace pomelyn::testing

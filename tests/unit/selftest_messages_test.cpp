// The page's self-test messages, the end of the run with its result, and the console fallback.
#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

using fake::ReplyProbe;

// Two tests share this text, one expecting the entry and one expecting its absence. With a copy in
// each, a change of wording could leave the second passing without checking anything.
const std::string fallbackNote =
    "note no 'done' message came, only the page's console line with the result: using that";

class SelfTestMessages : public SelfTestFixture {
 protected:
  // The probe is returned as soon as handle() is done, so this suits messages that are answered at
  // once. A snap is answered only when its picture arrives, and its test therefore keeps its own
  // probes and calls handle() directly.
  ReplyProbe send(SelfTest& run, PageValue body) {
    body["action"] = "selftest";
    ReplyProbe probe;
    run.handle(body, probe.reply());
    return probe;
  }
};

TEST_F(SelfTestMessages, LogAndUnknownKinds) {
  // `reply` is the value the page gets back, and `starts` is whether the message counts as a sign
  // that the page has started.
  struct Row {
    const char* label;
    PageValue body;
    bool reply;
    bool starts;
    std::string logged;
  };
  // The text is chosen by which key is present, not by its value: a null `text` logs an empty
  // entry even with a payload beside it. Line breaks become ` | `, with \r\n counting as one,
  // while a value that is no text is logged as JSON, where a break is already escaped. Only a
  // `console` that is the boolean true keeps a message from counting as the page's start; an
  // unknown kind is answered false but still counts.
  const Row rows[] = {
      {"log", {{"kind", "log"}, {"text", "hello"}}, true, true, "hello"},
      {"console log",
       {{"kind", "log"}, {"console", true}, {"text", "console.info: hi"}},
       true,
       false,
       "console.info: hi"},
      {"console not a boolean",
       {{"kind", "log"}, {"console", "true"}, {"text", "x"}},
       true,
       true,
       "x"},
      {"payload stands for text",
       {{"kind", "log"}, {"payload", "from payload"}},
       true,
       true,
       "from payload"},
      {"text wins over payload",
       {{"kind", "log"}, {"text", "t"}, {"payload", "p"}},
       true,
       true,
       "t"},
      {"null text hides payload",
       {{"kind", "log"}, {"text", nullptr}, {"payload", "p"}},
       true,
       true,
       ""},
      {"neither", {{"kind", "log"}}, true, true, ""},
      {"non-text value on one line",
       {{"kind", "log"}, {"text", {{"a", "x\ny"}, {"n", 2}}}},
       true,
       true,
       R"({"a":"x\ny","n":2})"},
      {"line breaks in text", {{"kind", "log"}, {"text", "one\r\ntwo"}}, true, true, "one | two"},
      {"unknown kind", {{"kind", "dance"}}, false, true, "note unknown self-test message 'dance'"},
      {"missing kind", {{"text", "x"}}, false, true, "note unknown self-test message ''"},
      {"kind not text", {{"kind", 7}}, false, true, "note unknown self-test message ''"},
      {"kind with a line break",
       {{"kind", "a\nb"}},
       false,
       true,
       "note unknown self-test message 'a | b'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // prepared() builds the new run before its assignment frees the old one. Resetting first keeps
    // two runs from existing side by side on the same fake platform.
    current.reset();
    SelfTest& run = started();
    const ReplyProbe probe = send(run, row.body);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.value, PageValue(row.reply));
    EXPECT_EQ(probe.error, std::nullopt);
    EXPECT_EQ(run.control().hasPageStarted(), row.starts);
    // The whole list is compared, so an additional entry fails the row too.
    EXPECT_EQ(events(), std::vector<std::string>{row.logged});
  }
}

TEST_F(SelfTestMessages, SnapRepliesWithTheSnapshotsOutcome) {
  SelfTest& run = started();
  ReplyProbe named;
  // An empty name counts as none, so the text names the picture and the file is board.png.
  run.handle({{"kind", "snap"}, {"name", ""}, {"text", "board"}}, named.reply());
  ReplyProbe failing;
  run.handle({{"kind", "snap"}, {"name", "tray"}}, failing.reply());
  EXPECT_EQ(named.calls + failing.calls, 0);
  // Requests are answered oldest first: this picture goes to `board` and the missing one to
  // `tray`. A snapshot that fails is reported to the page as the value false.
  deliverPicture("PNG");
  deliverNoPicture("the view is hidden");
  EXPECT_EQ(named.value, PageValue(true));
  EXPECT_EQ(failing.value, PageValue(false));
  EXPECT_EQ(named.calls + failing.calls, 2);
  EXPECT_EQ(readFile(runDir + "/board.png"), "PNG");
  EXPECT_TRUE(run.control().hasPageStarted());
}

TEST_F(SelfTestMessages, DoneWithAPassingResult) {
  SelfTest& run = started();
  // The time is kept to one decimal, so 12.34 seconds are reported as 12.3.
  fake.clock.advance(12.34);
  const ReplyProbe probe = send(
      run,
      {{"kind", "done"},
       {"result",
        {{"ok", true}, {"steps", {"cut", "solve"}}, {"shell", "the page's own"}, {"url", "a/b"}}}});
  EXPECT_EQ(probe.value, PageValue(true));
  const PageValue written = result();
  EXPECT_EQ(written["ok"], true);
  EXPECT_EQ(written["steps"], PageValue::array({"cut", "solve"}));
  // The page sent a `shell` of its own, which the run's information must replace. The clock has
  // not moved since, so asking for it again gives the same seconds.
  EXPECT_EQ(written["shell"], run.shellInfo());
  EXPECT_EQ(written["shell"]["seconds"], 12.3);
  const std::vector<std::string> logged = events();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0], "done " + ResultFile::json(written, false));
  EXPECT_EQ(logged[0].find('\n'), std::string::npos);
  // Some JSON writers escape a slash as \/, which would make addresses in the log harder to read
  // and search.
  EXPECT_NE(logged[0].find("\"url\":\"a/b\""), std::string::npos);
  EXPECT_EQ(logged[1], "note PASSED");
  EXPECT_EQ(logged[2], "note exit 0");
  fake.clock.advance(0.3);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{0});
}

TEST_F(SelfTestMessages, DoneVerdicts) {
  // `tail` leaves out the crash entries and the `done` line, which are checked apart from it.
  // `defaultResult` marks the rows in which the page gave nothing usable and the run fills in a
  // result of its own.
  struct Row {
    const char* label;
    PageValue body;
    int crashes;
    std::vector<std::string> tail;  // the log after the "done" line
    int code;
    bool defaultResult;
  };
  const std::vector<std::string> failed = {"note FAILED", "note exit 1"};
  // JSON text is parsed when it comes in `text` or `payload`, but not in `result`, which has to be
  // an object already. `[true]` parses and is still refused for not being an object. Only the
  // boolean true passes: an `ok` of 1 is a failure, and so is a pass after a crash.
  const Row rows[] = {
      {"result as JSON text in text",
       {{"kind", "done"}, {"text", R"({"ok": true})"}},
       0,
       {"note PASSED", "note exit 0"},
       0,
       false},
      {"JSON text in payload",
       {{"kind", "done"}, {"payload", R"({"ok": true})"}},
       0,
       {"note PASSED", "note exit 0"},
       0,
       false},
      {"result that is JSON text, no text",
       {{"kind", "done"}, {"result", R"({"ok": true})"}},
       0,
       failed,
       1,
       true},
      {"no result at all", {{"kind", "done"}}, 0, failed, 1, true},
      {"text that is no object", {{"kind", "done"}, {"text", "[true]"}}, 0, failed, 1, true},
      {"text that is no JSON", {{"kind", "done"}, {"text", "{ok: true"}}, 0, failed, 1, true},
      {"ok false", {{"kind", "done"}, {"result", {{"ok", false}}}}, 0, failed, 1, false},
      {"ok missing", {{"kind", "done"}, {"result", {{"steps", 3}}}}, 0, failed, 1, false},
      {"ok as the number 1", {{"kind", "done"}, {"result", {{"ok", 1}}}}, 0, failed, 1, false},
      {"passed after a crash",
       {{"kind", "done"}, {"result", {{"ok", true}}}},
       1,
       {"note the page passed, but its web content process crashed 1x: failed", "note FAILED",
        "note exit 1"},
       1,
       false},
      {"failed after two crashes",
       {{"kind", "done"}, {"result", {{"ok", false}}}},
       2,
       failed,
       1,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    current.reset();
    // The fake desktop outlives each run, so the exit code of the row before would still be in the
    // list.
    fake.desktop.exits.clear();
    SelfTest& run = started();
    for (int i = 0; i < row.crashes; ++i) run.webContentCrashed();
    const ReplyProbe probe = send(run, row.body);
    EXPECT_EQ(probe.value, PageValue(true));
    std::vector<std::string> logged = events();
    // Each crash has logged one entry ahead of the `done` line: after two crashes the first two
    // entries go, and the `done` line is in front.
    logged.erase(logged.begin(), logged.begin() + row.crashes);
    ASSERT_EQ(logged.size(), row.tail.size() + 1);
    // rfind with position 0 can match only at the very start, so this asks whether the entry
    // begins with this text.
    EXPECT_EQ(logged.front().rfind("done {", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()), row.tail);
    const PageValue written = result();
    EXPECT_EQ(written["shell"]["webContentCrashes"], row.crashes);
    if (row.defaultResult) {
      PageValue page = written;
      // The shell's part is not fixed text, so it is taken out before the rest is compared as a
      // whole.
      page.erase("shell");
      EXPECT_EQ(page, (PageValue{{"ok", false},
                                 {"platform", "mac"},
                                 {"error", "the page's 'done' carried no result"},
                                 {"steps", PageValue::array()},
                                 {"errors", PageValue::array()}}));
    }
    fake.clock.advance(1);
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{row.code});
  }
}

TEST_F(SelfTestMessages, OnlyTheFirstDoneCounts) {
  SelfTest& run = started();
  send(run, {{"kind", "done"}, {"result", {{"ok", false}}}});
  // Result and log are kept as they stand after the first message, so that any trace of the second
  // one shows up as a difference.
  const PageValue written = result();
  const auto logged = events();
  const ReplyProbe second = send(run, {{"kind", "done"}, {"result", {{"ok", true}}}});
  EXPECT_EQ(second.value, PageValue(true));
  EXPECT_EQ(result(), written);
  EXPECT_EQ(events(), logged);
  // Later messages are still answered and logged.
  EXPECT_EQ(send(run, {{"kind", "log"}, {"text", "after"}}).value, PageValue(true));
  EXPECT_EQ(events().back(), "after");
  fake.clock.advance(1);
  // One exit with code 1: the later pass neither changes the code nor causes a second exit.
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
}

TEST_F(SelfTestMessages, ConsoleResultLineIsUsedWhenNoDoneComes) {
  SelfTest& run = started();
  send(run, {{"kind", "log"}, {"text", "step"}});
  const PageValue line = {{"kind", "log"},
                          {"console", true},
                          {"text", R"(console.log: [selftest] done {"ok": true, "n": 1})"}};
  send(run, line);
  send(run, line);  // each line arms its own task; only one can end the run
  // The console line that carries the result is held back and not logged; its content appears only
  // if the fallback is used.
  EXPECT_EQ(events(), std::vector<std::string>{"step"});
  // The fallback is due 5 seconds after the line: at 4.9 the run is still open, and the next 0.1
  // ends it.
  fake.clock.advance(4.9);
  EXPECT_FALSE(run.control().isFinished());
  fake.clock.advance(0.1);
  EXPECT_EQ(result()["n"], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"step", fallbackNote,
                                                "done " + ResultFile::json(result(), false),
                                                "note PASSED", "note exit 0"}));
  fake.clock.advance(1);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{0});
  // The second line's task has had its time as well by now, and it has added nothing to the log.
  EXPECT_EQ(events().size(), 5u);
}

TEST_F(SelfTestMessages, ARealDoneBeatsTheConsoleLine) {
  SelfTest& run = started();
  send(run, {{"kind", "log"},
             {"console", true},
             {"text", R"(console.log: [selftest] done {"ok": false})"}});
  EXPECT_FALSE(run.control().hasPageStarted());
  // Two seconds are within the 5 of the fallback, so the real message arrives while the fallback
  // is still waiting. The 10 seconds after it go well past the moment the fallback was due, and
  // its `ok` of false must not replace the result.
  fake.clock.advance(2);
  send(run, {{"kind", "done"}, {"result", {{"ok", true}}}});
  fake.clock.advance(10);
  EXPECT_EQ(result()["ok"], true);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{0});
  for (const std::string& entry : events()) EXPECT_NE(entry, fallbackNote);
}

TEST_F(SelfTestMessages, OnlyTheExactResultPrefixArmsTheFallback) {
  SelfTest& run = started();
  // Each text misses by one thing: nothing follows `done`, the level is info and not log, or a
  // letter is joined to `done`.
  const char* texts[] = {"console.log: [selftest] done", "console.info: [selftest] done {}",
                         "console.log: [selftest] doneX {}"};
  for (const char* text : texts) {
    send(run, {{"kind", "log"}, {"console", true}, {"text", text}});
  }
  // Without `console` the same text is an ordinary line.
  send(run, {{"kind", "log"}, {"text", "console.log: [selftest] done {}"}});
  // Being logged is itself a sign that no text was taken for the result, since a line that arms
  // the fallback is held back.
  EXPECT_EQ(events(), (std::vector<std::string>{texts[0], texts[1], texts[2],
                                                "console.log: [selftest] done {}"}));
  // Twice the fallback's wait, so a task armed by mistake would have ended the run.
  fake.clock.advance(10);
  EXPECT_FALSE(run.control().isFinished());
}

}  // namespace
}  // namespace pomelyn::testing

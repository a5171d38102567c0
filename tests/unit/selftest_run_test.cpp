// Run control: the time limits, loads, failures, crashes, quit requests and the exit.
#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

// These texts are compared whole with the run's log, its result file and its output, so a change
// to a reason's wording or to a limit named in it (150 s, 420 s) must be made here too.
const std::string startReason =
    "the page never started its self-test (nothing from it in 150 s; is js/selftest.js in "
    "index.html?)";
const std::string watchdogReason = "watchdog: no 'done' from the page in 420 s";
const std::string quitReason = "the app was asked to quit before the self-test finished";

class SelfTestRun : public SelfTestFixture {
 protected:
  // Hands the run a message as the page would send it. The action and kind are set after the extra
  // fields are moved in, so they win over fields of the same name. The reply goes to a probe that
  // ends with the call, so tests that care about the reply call handle themselves.
  void pageSays(SelfTest& run, const std::string& kind, PageValue extra = PageValue::object()) {
    PageValue body = std::move(extra);
    body["action"] = "selftest";
    body["kind"] = kind;
    ReplyProbe probe;
    run.handle(body, probe.reply());
  }
  // Advances the fake clock to `seconds` after the run's start.
  void at(const SelfTest& run, double seconds) {
    // The target is counted from the run's start, not from the last call: after 149.9, a call with
    // 150 moves the clock by 0.1 s. Calls must therefore come in rising order, or the step would
    // be negative.
    fake.clock.advance(run.started + seconds - fake.clock.wall);
  }
  using ReplyProbe = fake::ReplyProbe;
};

TEST_F(SelfTestRun, StartKeepsTheSessionAwakeAndSchedulesTheLimits) {
  started();
  EXPECT_EQ(fake.desktop.inhibitReasons, std::vector<std::string>{"Pomelyn self-test"});
  // The background task is the emergency watchdog. It is due 45 s after the ordinary watchdog's
  // 420 s, which leaves the ordinary stop time to take its picture and exit first.
  EXPECT_EQ(fake.clock.backgroundDue, std::vector<double>{465});
  EXPECT_EQ(fake.clock.pendingTasks(), 3u);  // start limit, watchdog, emergency watchdog
}

TEST_F(SelfTestRun, StartLimitStopsAPageThatNeverStarted) {
  SelfTest& run = started();
  // The limit is inclusive: nothing has happened at 149.9 s, and the stop is complete at exactly
  // 150 s.
  at(run, 149.9);
  EXPECT_FALSE(run.control().isFinished());
  at(run, 150);
  EXPECT_EQ(events(), (std::vector<std::string>{"note STOPPED: " + startReason}));
  // The line breaks on both sides make sure the message stands on a line of its own in the output.
  EXPECT_NE(fake.desktop.out.find("\nSELFTEST stopped " + startReason + "\n"), std::string::npos);
  const PageValue expected = {{"ok", false},
                              {"platform", "mac"},
                              {"error", startReason},
                              {"steps", PageValue::array()},
                              {"errors", PageValue::array({startReason})}};
  // The shell part is only checked to be an object and then removed, so that everything else can
  // be compared as a whole. A key added to the result outside shell fails this test.
  PageValue written = result();
  EXPECT_TRUE(written["shell"].is_object());
  written.erase("shell");
  EXPECT_EQ(written, expected);

  // The last picture is taken; its outcome leads to the exit 0.3 s later.
  ASSERT_EQ(view().snapshotRequests.size(), 1u);
  // The picture arrives one second after the stop, which shows that the 0.3 s are counted from the
  // picture's outcome: the exit comes at 151.3 s, not at 150.3 s.
  at(run, 151);
  deliverPicture("PNG");
  EXPECT_EQ(readFile(runDir + "/zz-stopped.png"), "PNG");
  EXPECT_EQ(events().back(), "note exit 2");
  at(run, 151.29);
  EXPECT_TRUE(fake.desktop.exits.empty());
  at(run, 151.3);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{2});
  // The exit note is logged when the picture is settled, before the process really exits, so it
  // follows the snapshot's line.
  EXPECT_EQ(events(), (std::vector<std::string>{"note STOPPED: " + startReason,
                                                "snap zz-stopped.png", "note exit 2"}));
}

TEST_F(SelfTestRun, StartLimitLeavesAStartedPageRunning) {
  SelfTest& run = started();
  // A single log message is enough to count as started. At 200 s the 150 s limit has passed
  // without a stop, and only the watchdog still bounds the run.
  pageSays(run, "log", {{"text", "step 1"}});
  at(run, 200);
  EXPECT_FALSE(run.control().isFinished());
  EXPECT_EQ(events(), std::vector<std::string>{"step 1"});
  EXPECT_TRUE(view().snapshotRequests.empty());
}

TEST_F(SelfTestRun, WatchdogStopsARunWithoutDoneEvenWhenTheSnapshotNeverComes) {
  SelfTest& run = started();
  pageSays(run, "log", {{"text", "step 1"}});
  at(run, 420);
  EXPECT_TRUE(run.control().isFinished());
  EXPECT_EQ(result()["error"], watchdogReason);
  // Nobody answers the snapshot request of the stop at 420 s, so the picture's own 20 s limit
  // settles it at 440 s, and the exit follows 0.3 s later. A picture that never comes cannot hold
  // up the exit.
  at(run, 440);
  at(run, 440.3);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{2});
  EXPECT_EQ(events(), (std::vector<std::string>{"step 1", "note STOPPED: " + watchdogReason,
                                                "snap zz-stopped.png FAILED: no picture after 20 s",
                                                "note exit 2"}));
  EXPECT_EQ(run.pictures().failedSnapshots(), std::vector<std::string>{"zz-stopped"});
}

TEST_F(SelfTestRun, EmergencyWatchdogNeedsNothingOfTheRun) {
  SelfTest& run = started();
  at(run, 464.9);
  EXPECT_TRUE(fake.desktop.immediateExits.empty());
  // The run is gone, as good as unreachable from a stuck main thread; the task still works.
  current.reset();
  // This step goes from 464.9 s to 465 s. The helper that takes the run cannot be used here,
  // because the reference to the run is no longer valid after the reset.
  fake.clock.advance(0.1);
  // The emergency path uses the immediate exit, which the fake records apart from the ordinary
  // exits.
  EXPECT_EQ(fake.desktop.immediateExits, std::vector<int>{2});
  EXPECT_EQ(fake.desktop.err, "SELFTEST watchdog: the app is stuck, exit 2\n");
}

TEST_F(SelfTestRun, APageThatDoesNotLoadIsStoppedOnce) {
  SelfTest& run = started();
  run.pageFailed("The file does not exist");
  const std::string reason = "the page did not load: The file does not exist";
  // A failed first load decides status 1, while the time limits and a quit request during the run
  // decide status 2.
  EXPECT_EQ(run.control().decidedExitCode(), 1);
  EXPECT_EQ(result()["errors"], PageValue::array({reason}));
  deliverNoPicture("blank");
  // By 500 s the start limit and the watchdog are both past their times. One exit and one STOPPED
  // line show that the first stop holds and that later limits add nothing.
  at(run, 500);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_EQ(events(),
            (std::vector<std::string>{"note STOPPED: " + reason,
                                      "snap zz-stopped.png FAILED: blank", "note exit 1"}));
}

TEST_F(SelfTestRun, LoadsAndLaterFailuresAreNotesOnly) {
  SelfTest& run = started();
  run.pageLoaded("pomelyn://app/index.html?selftest");
  // The second load adds no note, since only a run's first load is logged. Once a page has loaded,
  // a failed navigation no longer stops the run.
  run.pageLoaded("pomelyn://app/index.html?selftest");
  run.pageFailed("Load request cancelled");
  EXPECT_FALSE(run.control().isFinished());
  EXPECT_EQ(events(),
            (std::vector<std::string>{"note page loaded: pomelyn://app/index.html?selftest",
                                      "note a navigation failed: Load request cancelled"}));

  // The note for a first load appears once per run, so the case without a URL needs a fresh run.
  current.reset();
  SelfTest& other = prepared();
  other.pageLoaded(std::nullopt);
  EXPECT_EQ(events(), std::vector<std::string>{"note page loaded: ?"});
}

TEST_F(SelfTestRun, CrashesAreCountedInEveryState) {
  SelfTest& run = started();
  // A loaded page has not yet started its self-test: no message comes from it here, so the start
  // limit still stops the run at 150 s.
  run.pageLoaded("pomelyn://app/index.html?selftest");
  run.webContentCrashed();
  run.pageLoaded("pomelyn://app/index.html?selftest");  // the reload
  at(run, 150);                                         // stopping
  run.webContentCrashed();
  EXPECT_EQ(run.control().crashCount(), 2);
  EXPECT_EQ(result()["shell"]["webContentCrashes"], 1);  // written before the second crash
  // The reload leaves no second "page loaded" line, while each crash is logged with its number,
  // even the one that comes while the run is stopping.
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "note page loaded: pomelyn://app/index.html?selftest",
                "note the web content process stopped (crash 1); the page reloads and the "
                "self-test starts again",
                "note STOPPED: " + startReason,
                "note the web content process stopped (crash 2); the page reloads and the "
                "self-test starts again"}));
}

TEST_F(SelfTestRun, QuitRequestWhileRunningEndsAtOnceWithStatus2) {
  SelfTest& run = started();
  pageSays(run, "log", {{"text", "step 1"}});
  const std::string outBefore = fake.desktop.out;
  run.quitRequested();
  // The clock has not moved since the request: unlike a stop by a limit, a quit waits neither for
  // a picture nor for the 0.3 s delay.
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{2});
  EXPECT_EQ(events().back(), "note STOPPED: " + quitReason);
  PageValue written = result();
  written.erase("shell");
  // The reason stands in error only. The errors list stays empty, whereas a stop by the start
  // limit puts its reason in both.
  EXPECT_EQ(written, (PageValue{{"ok", false},
                                {"platform", "mac"},
                                {"error", quitReason},
                                {"steps", PageValue::array()},
                                {"errors", PageValue::array()}}));
  EXPECT_TRUE(view().snapshotRequests.empty());
  EXPECT_EQ(fake.desktop.out.find("SELFTEST stopped"), std::string::npos);
  // Nothing of the run acts after the exit.
  const auto logged = events();
  // 460 s is past the start limit and the watchdog but still before the emergency watchdog at 465
  // s.
  at(run, 460);
  EXPECT_EQ(events(), logged);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{2});
}

TEST_F(SelfTestRun, QuitRequestAfterTheExitStatusIsDecidedKeepsIt) {
  // Each row brings a new run to a point where its exit status is already decided; code is the
  // status that the quit request must keep.
  struct Row {
    const char* label;
    std::function<void(SelfTest&)> reach;
    int code;
  };
  const Row rows[] = {
      {"exiting after the page passed",
       [&](SelfTest& run) {
         pageSays(run, "done", {{"result", {{"ok", true}}}});
       },
       0},
      {"stopping, snapshot pending", [&](SelfTest& run) { run.pageFailed("gone"); }, 1},
      {"stopped by the start limit", [&](SelfTest& run) { at(run, 150); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The rows share one fake platform, so the exits and unanswered snapshot requests of the row
    // before are cleared, or they would be counted for this one.
    current.reset();
    fake.desktop.exits.clear();
    view().snapshotRequests.clear();
    SelfTest& run = started();
    row.reach(run);
    const PageValue written = result();
    const auto logged = events();
    run.quitRequested();
    // The quit brings the exit forward to now, with the decided status, and leaves the result and
    // the log as they were.
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{row.code});
    EXPECT_EQ(result(), written);
    EXPECT_EQ(events(), logged);
    // A snapshot or quit delay that would have come later finds the process gone.
    if (!view().snapshotRequests.empty()) deliverPicture("PNG");
    at(run, 1000);
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{row.code});
    EXPECT_EQ(events(), logged);
  }
}

TEST_F(SelfTestRun, ALateDoneChangesNothing) {
  SelfTest& run = started();
  run.pageFailed("gone");
  const PageValue written = result();
  ReplyProbe probe;
  run.handle({{"action", "selftest"}, {"kind", "done"}, {"result", {{"ok", true}}}}, probe.reply());
  // The page still gets its one reply, but its passing result no longer replaces the failure that
  // was written, and the status stays 1.
  EXPECT_EQ(probe.calls, 1);
  EXPECT_EQ(probe.value, PageValue(true));
  EXPECT_EQ(result(), written);
  EXPECT_EQ(run.control().decidedExitCode(), 1);
}

}  // namespace
}  // namespace pomelyn::testing

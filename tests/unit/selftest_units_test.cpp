// The self-test run's units on their own: the log, the result file, the run control, the
// snapshots and the page's messages, each on the fake platform and the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "selftest/ResultFile.h"
#include "selftest/RunControl.h"
#include "selftest/SelfTestLog.h"
#include "selftest/SelfTestMessages.h"
#include "selftest/Snapshots.h"
#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

// Records what the units ask of the run's owner.
struct Owner : RunStopper, RunFinisher {
  // Only records the request and does not finish the run, so a test can see further limits fire
  // after the first stop.
  void stop(const std::string& reason, int code) override { stops.emplace_back(reason, code); }
  void done(const std::optional<PageValue>& value) override { results.push_back(value); }
  std::vector<std::pair<std::string, int>> stops;
  std::vector<std::optional<PageValue>> results;
};

class SelfTestUnits : public ::testing::Test {
 protected:
  // The order of the members matters: each unit is built from those above it, and destruction runs
  // the other way, so the fakes outlive the units that use them.
  fake::FakePlatform fake;
  fake::TempDir temp;
  Owner owner;
  // The moment given here is the zero point for the elapsed times in the log file.
  SelfTestLog log{fake.clock, fake.desktop, fake.clock.now()};
  RunControl run{fake.clock, fake.desktop, log, owner};
  Snapshots shots{fake.clock, log, run, temp.path};
  SelfTestMessages messages{fake.clock, log, run, shots, owner};
};

TEST_F(SelfTestUnits, LogWritesTheFileOnlyOnceOpenedAndStampsTheElapsedTime) {
  log.note("before");
  log.open(temp.path + "/selftest.log");
  fake.clock.advance(12.34);
  log.say("log", "a line");
  log.note("a note");
  // The line logged before open is missing here and appears only on the output. 12.34 s is shown
  // as 12.3, and the file leaves out the kind "log" while a note keeps its word.
  EXPECT_EQ(readFile(temp.path + "/selftest.log"), "   12.3s  a line\n   12.3s  note a note\n");
  EXPECT_EQ(fake.desktop.out, "SELFTEST note before\nSELFTEST log a line\nSELFTEST note a note\n");
  log.error("broken");
  EXPECT_EQ(fake.desktop.err, "SELFTEST error broken\n");
  EXPECT_TRUE(fake.desktop.exits.empty());  // ending the process is the run control's
}

TEST_F(SelfTestUnits, ResultFileSaysWhyItCouldNotWrite) {
  const ResultFile missing(temp.path + "/no/such/folder/result.json");
  // The parent folders do not exist and write does not create them; the system's own message comes
  // back as the error instead of an exception.
  const Status written = missing.write(ResultFile::failure("why", PageValue::array({"why"})));
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");

  const ResultFile file(temp.path + "/result.json");
  ASSERT_TRUE(file.write(ResultFile::failure("why", PageValue::array({"why"}))).ok());
  // Parsed on both sides, so key order and layout do not matter. Platform and the empty steps were
  // filled in by failure itself.
  EXPECT_EQ(PageValue::parse(readFile(temp.path + "/result.json")),
            PageValue::parse(R"({"ok": false, "platform": "mac", "error": "why", "steps": [],
                                 "errors": ["why"]})"));
}

TEST_F(SelfTestUnits, RunControlStopsAtItsLimitsAndEndsOnce) {
  run.start();
  EXPECT_EQ(fake.desktop.inhibitReasons, std::vector<std::string>{"Pomelyn self-test"});
  fake.clock.advance(RunControl::startSeconds);
  // Asserted, not expected, because the next lines index into the list.
  ASSERT_EQ(owner.stops.size(), 1u);
  EXPECT_EQ(owner.stops[0].second, 2);
  EXPECT_NE(owner.stops[0].first.find("never started"), std::string::npos);

  run.pageStarted();
  // 150 s have passed already, so the remaining 270 reach the watchdog's 420. It still fires after
  // the first stop because finish has not been called.
  fake.clock.advance(RunControl::watchdogSeconds - RunControl::startSeconds);
  ASSERT_EQ(owner.stops.size(), 2u);
  EXPECT_EQ(owner.stops[1].first, "watchdog: no 'done' from the page in 420 s");

  // Only the first caller gets true, which lets competing endings agree on a single winner.
  EXPECT_TRUE(run.finish());
  EXPECT_FALSE(run.finish());
  run.quit(1);
  // quit only sets the status and starts the delay; the exit appears once that has passed.
  fake.clock.advance(RunControl::quitDelaySeconds);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_TRUE(run.hasEnded());
  run.quit(0);  // the process has ended: nothing more
  fake.clock.advance(RunControl::quitDelaySeconds);
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_EQ(run.decidedExitCode(), 1);
}

TEST_F(SelfTestUnits, RunControlStopsOnlyAFailureBeforeTheFirstLoad) {
  run.pageLoaded("pomelyn://app/index.html?selftest");
  run.pageLoaded("pomelyn://app/other.html");  // noted once
  run.pageFailed("later");
  EXPECT_TRUE(owner.stops.empty());
  EXPECT_NE(fake.desktop.out.find("SELFTEST note a navigation failed: later"), std::string::npos);
  EXPECT_EQ(fake.desktop.out.find("other.html"), std::string::npos);

  Owner other;
  // The first control has already seen a load and would only note a failure, so a fresh one with
  // its own owner is needed.
  RunControl fresh(fake.clock, fake.desktop, log, other);
  fresh.pageFailed("no network");
  EXPECT_EQ(other.stops,
            (std::vector<std::pair<std::string, int>>{{"the page did not load: no network", 1}}));
}

TEST_F(SelfTestUnits, SnapshotsFinishOnceAndNeverAfterTheEnd) {
  // Without a view each snapshot would fail at once instead of waiting for the time limit.
  shots.setView(&fake.webHost.view);
  std::vector<bool> outcomes;
  shots.snap("", [&](bool ok) { outcomes.push_back(ok); });
  shots.snap("", [&](bool ok) { outcomes.push_back(ok); });
  fake.clock.advance(Snapshots::snapSeconds);  // both time out
  EXPECT_EQ(outcomes, (std::vector<bool>{false, false}));
  // Both were pending together under an empty name and still got different numbers.
  EXPECT_EQ(shots.failedSnapshots(), (std::vector<std::string>{"snap-1", "snap-2"}));

  shots.snap("last", [&](bool ok) { outcomes.push_back(ok); });
  run.exit(2);
  // The limit of the third snapshot passes after the exit: its callback must stay silent, so the
  // count remains at two.
  fake.clock.advance(Snapshots::snapSeconds);
  EXPECT_EQ(outcomes.size(), 2u);
  EXPECT_TRUE(shots.snapshots().empty());
}

TEST_F(SelfTestUnits, MessagesHandTheResultToTheOwnerAndAnswerEveryKind) {
  fake::ReplyProbe log1, unknown, done;
  messages.handle({{"kind", "log"}, {"text", "hello"}}, log1.reply());
  messages.handle({{"kind", "dance"}}, unknown.reply());
  EXPECT_EQ(log1.value, PageValue(true));
  // An unknown kind is still answered, with false, so the page is not left waiting.
  EXPECT_EQ(unknown.value, PageValue(false));
  EXPECT_TRUE(run.hasPageStarted());

  messages.handle({{"kind", "done"}, {"result", {{"ok", true}}}}, done.reply());
  EXPECT_EQ(done.value, PageValue(true));
  ASSERT_EQ(owner.results.size(), 1u);
  EXPECT_EQ(owner.results[0], PageValue({{"ok", true}}));
}

TEST_F(SelfTestUnits, AConsoleResultLineStandsForALostDoneUnlessTheRunFinished) {
  fake::ReplyProbe first, second;
  const PageValue line = {
      {"kind", "log"}, {"console", true}, {"text", "console.log: [selftest] done {\"ok\":true}"}};
  messages.handle(line, first.reply());
  EXPECT_FALSE(run.hasPageStarted());  // console lines are not the page's self-test
  // The result is held back for this long, which leaves time for the real done message to arrive
  // first.
  fake.clock.advance(SelfTestMessages::consoleFallbackSeconds);
  ASSERT_EQ(owner.results.size(), 1u);
  // The owner gets the text after the word done as a plain string, still unparsed, whereas a done
  // message hands over the object itself.
  EXPECT_EQ(owner.results[0], PageValue("{\"ok\":true}"));

  messages.handle(line, second.reply());
  // Finishing before the wait is over cancels the effect of the second line, so the owner keeps
  // just the first result.
  EXPECT_TRUE(run.finish());
  fake.clock.advance(SelfTestMessages::consoleFallbackSeconds);
  EXPECT_EQ(owner.results.size(), 1u);
}

}  // namespace
}  // namespace pomelyn::testing

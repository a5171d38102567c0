// Snapshots: file names, the race between completion and time limit, and the failure reasons.
#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

namespace fs = std::filesystem;

TEST(SelfTestFileName, MakesASafeBaseName) {
  // Exactly 80 characters, the longest name that is kept whole. With "xyz" appended, the same
  // string is also what the cut must leave.
  const std::string allowed80 = std::string(40, 'a') + std::string(40, 'B');
  // The number is used only when nothing of the name is left, as in "..." with 3, which gives
  // "snap-3".
  struct Row {
    const char* label;
    std::string name;
    int number;
    std::string expected;
  };
  // Each visible character that is not allowed becomes one underscore, however many code points it
  // has. Three regional indicators are one flag pair and a single one, so they give two
  // underscores; an "e" with two combining marks gives one. Bytes that are not UTF-8 are replaced
  // one by one. That row's literal is split before the "b" because the hex escape would otherwise
  // take the "b" as another digit.
  const Row rows[] = {
      {"empty", "", 1, "snap-1"},
      {"only white space", " \t\n\r ", 2, "snap-2"},
      {"only dots", "...", 3, "snap-3"},
      {"only the ending", ".png", 4, "snap-4"},
      {"ending in capitals with blanks", "  Board.PNG \n", 5, "Board"},
      {"ending removed once", "x.png.png", 1, "x.png"},
      {"Unicode blanks trimmed", "\u00A0\u3000tray\u2029\u0085", 1, "tray"},
      {"slash and inner blank", "a/b c", 1, "a_b_c"},
      {"path cannot climb", "../../etc/passwd", 1, "_.._etc_passwd"},
      {"precomposed accent", "caf\u00E9", 1, "caf_"},
      {"letter with combining marks", "cafe\u0301\u0323!", 1, "caf__"},
      {"CR LF inside is one character", "a\r\nb", 1, "a_b"},
      {"emoji ZWJ family", "\U0001F469\u200D\U0001F469\u200D\U0001F467", 1, "_"},
      {"emoji with skin tone and flag pair", "\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7x", 1, "__x"},
      {"three regional indicators", "\U0001F1EB\U0001F1F7\U0001F1E9", 1, "__"},
      {"Hangul syllable and jamo", "\uAC01\u1100\u1161\u11A8", 1, "__"},
      {"spacing mark joins", "\u0915\u093F\u0915", 1, "__"},
      {"bytes that are not UTF-8",
       "a\xff\xfe"
       "b",
       1, "a__b"},
      {"exactly 80", allowed80, 1, allowed80},
      {"cut to 80", allowed80 + "xyz", 1, allowed80},
      {"cut counts characters", std::string(79, 'a') + "\u00E9\u00E9", 1,
       std::string(79, 'a') + "_"},
      {"80 with three leading dots keeps 77", "..." + std::string(77, 'z'), 1,
       std::string(77, 'z')},
      {"dots after the cut", std::string(85, '.'), 9, "snap-9"},
      {"leading dots only", "..hidden", 1, "hidden"},
      {"inner dots stay", "a..b.", 1, "a..b."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Snapshots::fileName(row.name, row.number), row.expected);
  }
}

class SelfTestSnap : public SelfTestFixture {
 protected:
  // Calls are counted, not just noted, so that a snapshot that reports both its completion and its
  // time limit shows up as 2.
  struct Outcome {
    int calls = 0;
    bool ok = false;
  };
  // The callback holds a reference to the outcome, so the outcome must live until the snapshot has
  // reported.
  std::function<void(bool)> record(Outcome& outcome) {
    return [&outcome](bool ok) {
      ++outcome.calls;
      outcome.ok = ok;
    };
  }
};

TEST_F(SelfTestSnap, WithoutAWebViewFailsBeforeReturning) {
  SelfTest& run = prepared();
  // Comparing the number of tasks before and after shows that a snapshot that fails at once leaves
  // no time limit behind in the clock.
  const size_t tasks = fake.clock.pendingTasks();
  Outcome outcome;
  run.snap("", record(outcome));
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(fake.clock.pendingTasks(), tasks);
  // Even a snapshot that could not begin gets a name, here the numbered one because the page gave
  // none, and is listed as failed.
  EXPECT_EQ(run.pictures().failedSnapshots(), std::vector<std::string>{"snap-1"});
  EXPECT_EQ(events(), std::vector<std::string>{"snap snap-1.png FAILED: no web view"});
}

TEST_F(SelfTestSnap, CompletionBeforeTheTimeLimit) {
  SelfTest& run = started();
  Outcome outcome;
  run.snap("board", record(outcome));
  EXPECT_EQ(outcome.calls, 0);
  deliverPicture("\x89PNG picture");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(readFile(runDir + "/board.png"), "\x89PNG picture");
  EXPECT_EQ(run.pictures().snapshots(), std::vector<std::string>{"board"});
  // This goes past the moment when the time limit would have fired. The snapshot is already
  // settled, so there is no second callback and no failure.
  fake.clock.advance(Snapshots::snapSeconds + 1);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(run.pictures().failedSnapshots().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"snap board.png"});
}

TEST_F(SelfTestSnap, ALateCompletionStillWritesItsFile) {
  SelfTest& run = started();
  Outcome outcome;
  run.snap("slow", record(outcome));
  // 19.9 s and then 0.1 s make exactly 20 s, the moment at which the limit reports the failure.
  fake.clock.advance(19.9);
  EXPECT_EQ(outcome.calls, 0);
  fake.clock.advance(0.1);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(outcome.ok);
  deliverPicture("late");
  // The late picture is saved for whoever looks at the folder, but the outcome stands: no second
  // callback, no move to the list of good snapshots and no further log line.
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(readFile(runDir + "/slow.png"), "late");
  EXPECT_TRUE(run.pictures().snapshots().empty());
  EXPECT_EQ(run.pictures().failedSnapshots(), std::vector<std::string>{"slow"});
  EXPECT_EQ(events(), std::vector<std::string>{"snap slow.png FAILED: no picture after 20 s"});
}

TEST_F(SelfTestSnap, FailureReasons) {
  struct Row {
    const char* label;
    std::function<void()> answer;
    std::string reason;
  };
  const Row rows[] = {
      {"error, no picture", [&] { deliverNoPicture("Snapshot failed"); }, "Snapshot failed"},
      {"neither picture nor error", [&] { deliverNoPicture(std::nullopt); }, "no picture"},
      {"empty error text", [&] { deliverNoPicture(""); }, "no picture"},
      {"picture without PNG", [&] { deliverPicture(std::nullopt); },
       "the picture could not be made into a PNG"},
      {"empty PNG", [&] { deliverPicture(""); }, "the picture could not be made into a PNG"},
      {"file cannot be written",
       [&] {
         // A folder that is not empty stands where the file should go, so the write fails with the
         // system's own text for that error.
         fs::create_directories(runDir + "/shot.png/inside");
         deliverPicture("PNG");
       },
       "Is a directory"},
  };
  // One run serves all rows, which is why each row looks only at the last log line.
  SelfTest& run = started();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Outcome outcome;
    run.snap("shot", record(outcome));
    row.answer();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(events().back(), "snap shot.png FAILED: " + row.reason);
    // Clears the path, including the folder made by the last row, so that no row depends on what
    // another left behind.
    fs::remove_all(runDir + "/shot.png");
  }
  // The six rows all use the name "shot", and the list has six entries: a name that fails again is
  // listed again.
  EXPECT_EQ(run.pictures().failedSnapshots().size(), std::size(rows));
  EXPECT_EQ(run.pictures().snapshots().size(), 0u);
}

TEST_F(SelfTestSnap, NumbersFollowFinishedSnapshots) {
  SelfTest& run = started();
  Outcome first;
  Outcome second;
  run.snap("a", record(first));
  deliverPicture("A");
  run.snap("b", record(second));
  fake.clock.advance(20);  // b fails
  Outcome third;
  // A blank name takes the number after the finished snapshots. Here a succeeded and b failed, so
  // two are finished and this one becomes "snap-3".
  run.snap("  ", record(third));
  // Requests are answered oldest first, and b's is still waiting. Without this answer the next
  // picture would go to b's file instead of "snap-3".
  deliverNoPicture(std::nullopt);  // b's late answer: ignored
  deliverPicture("3");
  EXPECT_EQ(readFile(runDir + "/snap-3.png"), "3");
  EXPECT_EQ(run.pictures().snapshots(), (std::vector<std::string>{"a", "snap-3"}));
}

TEST_F(SelfTestSnap, UnnamedSnapshotsPendingTogetherKeepTheirOwnFiles) {
  SelfTest& run = started();
  Outcome one;
  Outcome two;
  Outcome three;
  // None of these has finished when the next is requested, so counting finished snapshots alone
  // would name both unnamed ones "snap-1". A name is taken as soon as it is requested, which gives
  // the second one "snap-2".
  run.snap("", record(one));
  run.snap("", record(two));
  run.snap("snap-3", record(three));  // a name the page chose itself
  ASSERT_EQ(view().snapshotRequests.size(), 3u);
  deliverPicture("first");
  deliverPicture("second");
  deliverPicture("third");
  EXPECT_EQ(readFile(runDir + "/snap-1.png"), "first");
  EXPECT_EQ(readFile(runDir + "/snap-2.png"), "second");
  EXPECT_EQ(readFile(runDir + "/snap-3.png"), "third");
  // Four finished make the next number 5, which the page has taken by name: skipped.
  Outcome named;
  run.snap("snap-5", record(named));
  deliverPicture("named");
  Outcome fourth;
  Outcome fifth;
  // Both are requested before either is answered. With four finished, counting starts at 5; that
  // name is taken, so the first gets "snap-6", and the second finds 5 and 6 taken and gets
  // "snap-7".
  run.snap("", record(fourth));
  run.snap("", record(fifth));
  deliverPicture("6");
  deliverPicture("7");
  // The list follows the order of completion. There is no "snap-4", because numbers come from the
  // count of finished snapshots and not from the last number given out.
  EXPECT_EQ(run.pictures().snapshots(),
            (std::vector<std::string>{"snap-1", "snap-2", "snap-3", "snap-5", "snap-6", "snap-7"}));
}

}  // namespace
}  // namespace pomelyn::testing

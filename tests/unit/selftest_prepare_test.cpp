// The command line and the run folder's preparation.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "selftest_fixture.h"

namespace pomelyn::testing {
namespace {

namespace fs = std::filesystem;

// Without the switch there is no run object, which means a normal start. A missing or empty folder
// argument selects a fixed folder below the platform's temporary folder. Other arguments become
// absolute paths without dots or a trailing slash, resolved against the working folder: "a/../b"
// in /work gives /work/b.
TEST(SelfTestArguments, DecidesModeAndRunFolder) {
  fake::FakePlatform fake;
  fake.desktop.home = "/home/player";
  fake.desktop.tmp = "/var/tmp";
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::optional<std::string> dir;  // nothing: a normal run
  };
  const std::string fallback = "/var/tmp/pomelyn-selftest";
  // A lone tilde takes the home folder from the platform, and "~root" that of the named user. An
  // unknown user leaves the text as it is, so it becomes a relative name below /work.
  const Row rows[] = {
      {"no switch", {"pomelyn", "photo.jpg"}, std::nullopt},
      {"switch alone", {"pomelyn", "--selftest"}, fallback},
      {"empty folder argument", {"pomelyn", "--selftest", ""}, fallback},
      {"tilde folder", {"pomelyn", "--selftest", "~/runs/one"}, "/home/player/runs/one"},
      {"tilde alone", {"pomelyn", "--selftest", "~"}, "/home/player"},
      {"tilde of root", {"pomelyn", "--selftest", "~root/r"}, "/root/r"},
      {"tilde of an unknown user",
       {"pomelyn", "--selftest", "~no-such-user-x/r"},
       "/work/~no-such-user-x/r"},
      {"relative after another option", {"pomelyn", "-x", "--selftest", "out"}, "/work/out"},
      {"dot-dot", {"pomelyn", "--selftest", "a/../b"}, "/work/b"},
      {"absolute, dots and trailing slash", {"pomelyn", "--selftest", "/srv/./x/../y/"}, "/srv/y"},
      {"dot-dot above the root", {"pomelyn", "--selftest", "../../../../r"}, "/r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    auto run = SelfTest::fromCommandLine(parseCommandLine(row.args), "/work", fake.platform);
    ASSERT_EQ(run != nullptr, row.dir.has_value());
    if (run) {
      EXPECT_EQ(run->runFolder(), *row.dir);
    }
  }
}

TEST(SelfTestArguments, StartsTheClockAtConstruction) {
  fake::FakePlatform fake;
  // Moves the clock off its initial value first, so a start time that was not read at construction
  // would show.
  fake.clock.wall += 12.5;
  auto run = SelfTest::fromCommandLine(parseCommandLine({"pomelyn", "--selftest", "/r"}), "/",
                                       fake.platform);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->started, fake.clock.wall);
  EXPECT_EQ(run->storeDir(), "/r/store");
}

class SelfTestPrepare : public SelfTestFixture {
 protected:
  // Where the player's store lies. It is computed from the data folder at the time of the call, so
  // a test that moves the data folder gets the new place.
  std::string userDir() const { return fake.desktop.data + "/Pomelyn/store"; }
};

// A missing and an empty version both show as "?". The same two header lines go to the log and to
// standard output, stamped only in the log.
TEST_F(SelfTestPrepare, WritesTheHeaderLinesInAFreshFolder) {
  struct Row {
    const char* label;
    std::optional<std::string> version;
    std::string shown;
  };
  const Row rows[] = {
      {"version", "1.4", "1.4"}, {"no version", std::nullopt, "?"}, {"empty version", "", "?"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row needs a folder that does not exist yet, so that prepare() has to create it.
    fs::remove_all(runDir);
    fake.desktop.out.clear();
    fake.desktop.version = row.version;
    prepared();
    // The architecture depends on the build and is taken from the class; the system name and the
    // time are fixed by the fake platform.
    const std::string header = "Pomelyn " + row.shown +
                               " self-test · Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"
                               " · " +
                               SelfTest::arch + " · 2023-11-14T22:13:20Z";
    const std::string output = "output " + runDir + " · store " + runDir + "/store";
    EXPECT_EQ(entries(), (std::vector<std::string>{"note " + header, "note " + output}));
    EXPECT_EQ(fake.desktop.out, "SELFTEST note " + header + "\nSELFTEST note " + output + "\n");
    EXPECT_TRUE(fs::is_directory(runDir + "/store"));
    EXPECT_TRUE(fs::is_empty(runDir + "/store"));
    EXPECT_TRUE(fake.desktop.exits.empty());
  }
}

// The store is emptied with its subfolders, the old result is removed and the log starts anew.
// Pictures stay, so one from an earlier run can still lie beside the new result.
TEST_F(SelfTestPrepare, ClearsWhatAnEarlierRunLeft) {
  fs::create_directories(runDir + "/store/sub");
  writeFile(runDir + "/store/best", "12");
  writeFile(runDir + "/result.json", "{}");
  // If the file were overwritten in place without being cut, the end of this longer line would
  // remain and entries() would find more than two lines.
  writeFile(runDir + "/selftest.log", "an old line that is longer than the new header lines\n");
  writeFile(runDir + "/board.png", "old picture");
  prepared();
  EXPECT_TRUE(fs::is_empty(runDir + "/store"));
  EXPECT_FALSE(exists("result.json"));
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(readFile(runDir + "/board.png"), "old picture");
}

TEST_F(SelfTestPrepare, ReplacesAStoreThatIsNotAPlainFolder) {
  // A link is removed as a link: the folder it points to keeps its files.
  const std::string elsewhere = temp.path + "/elsewhere";
  fs::create_directories(elsewhere);
  writeFile(elsewhere + "/keep", "x");
  struct Row {
    const char* label;
    // Puts an obstacle at the store's name, after the run folder itself has been made anew.
    std::function<void()> make;
  };
  const Row rows[] = {
      {"plain file", [&] { writeFile(runDir + "/store", "not a folder"); }},
      {"link to another folder",
       [&] { fs::create_directory_symlink(elsewhere, runDir + "/store"); }},
      {"dangling link", [&] { fs::create_symlink(temp.path + "/nowhere", runDir + "/store"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // remove_all deletes a link without following it, so the folder `elsewhere` keeps its file
    // from row to row.
    fs::remove_all(runDir);
    fs::create_directories(runDir);
    row.make();
    prepared();
    // Checked separately because is_directory follows links: a link left in place would pass the
    // next line.
    EXPECT_FALSE(fs::is_symlink(runDir + "/store"));
    EXPECT_TRUE(fs::is_directory(runDir + "/store"));
    EXPECT_TRUE(fs::is_empty(runDir + "/store"));
    EXPECT_EQ(readFile(elsewhere + "/keep"), "x");
  }
}

// The run's store would be the player's own, or lie inside it. Two of the paths lead there through
// links, so comparing their text with the store's path would not find the match. The refusal must
// come before anything is written, printed or deleted.
TEST_F(SelfTestPrepare, RefusesThePlayersStore) {
  const std::string support = fake.desktop.data + "/Pomelyn";
  struct Row {
    const char* label;
    std::string runFolder;
  };
  const Row rows[] = {
      {"the support folder", support},
      {"a link to the support folder", temp.path + "/link"},
      {"the support folder through a linked parent", temp.path + "/homelink/.local/share/Pomelyn"},
      // Its "store" would be a key file inside the player's store.
      {"the player's store itself", support + "/store"},
      {"below the player's store", support + "/store/deeper"},
  };
  fs::create_directories(userDir());
  writeFile(userDir() + "/best", "12");
  writeFile(support + "/result.json", "{\"ok\": true}");
  fs::create_directory_symlink(support, temp.path + "/link");
  fs::create_directory_symlink(fake.desktop.home, temp.path + "/homelink");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fake.desktop.err.clear();
    fake.desktop.exits.clear();
    fake.desktop.out.clear();
    runDir = row.runFolder;
    prepared();
    // The message names the player's store and not the run folder, so it is the same for each row.
    EXPECT_EQ(fake.desktop.err,
              "SELFTEST error refusing to run a self-test in the player's own "
              "store (" +
                  userDir() + ")\n");
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
    EXPECT_EQ(fake.desktop.out, "");
    EXPECT_EQ(readFile(userDir() + "/best"), "12");
    EXPECT_EQ(readFile(support + "/result.json"), "{\"ok\": true}");
    EXPECT_FALSE(exists("selftest.log"));
    // With the player's store as the run folder, the run's own store would have been created here.
    EXPECT_FALSE(fs::exists(userDir() + "/store"));
  }
}

// The reverse nesting: the player's store lies inside the folder that prepare() empties. A check
// that only looks for the run folder inside the player's store would miss it.
TEST_F(SelfTestPrepare, RefusesARunWhoseStoreWouldHoldThePlayersStore) {
  // With XDG_DATA_HOME below <run>/store, emptying the run's store would delete the player's.
  fake.desktop.data = runDir + "/store/share";
  fs::create_directories(userDir());
  writeFile(userDir() + "/best", "12");
  prepared();
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
  EXPECT_EQ(readFile(userDir() + "/best"), "12");
}

TEST_F(SelfTestPrepare, AcceptsAFolderBesideThePlayersStore) {
  fs::create_directories(userDir());
  // The name begins with the same characters as the player's support folder, so a plain text
  // prefix comparison would refuse it. Only whole path components may count.
  runDir = fake.desktop.data + "/Pomelyn-selftest";
  prepared();
  EXPECT_TRUE(fake.desktop.exits.empty());
  EXPECT_TRUE(fs::is_directory(runDir + "/store"));
}

// A failing file operation ends the run with a message that holds the run folder and the system's
// own error text. In the last row the old result cannot be removed because it is a folder with
// something in it.
TEST_F(SelfTestPrepare, EndsWithStatus3WhenTheFolderCannotBePrepared) {
  struct Row {
    const char* label;
    std::function<void()> make;
    std::string runFolder;
    std::string error;
  };
  const std::string file = temp.path + "/plain";
  const Row rows[] = {
      {"run folder below a plain file", [&] { writeFile(file, "x"); }, file + "/run",
       "Not a directory"},
      {"run folder is a plain file", [&] { writeFile(file, "x"); }, file, "Not a directory"},
      {"old result is a folder with content",
       [&] { fs::create_directories(runDir + "/result.json/inside"); }, runDir,
       "Directory not empty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(file);
    fs::remove_all(runDir);
    row.make();
    fake.desktop.err.clear();
    fake.desktop.exits.clear();
    // The rows build their obstacles through runDir, and the cleanup at the top of the loop uses
    // it as well. It is therefore switched only after make() has run, and put back at the end of
    // the row.
    const std::string original = runDir;
    runDir = row.runFolder;
    prepared();
    EXPECT_EQ(fake.desktop.err,
              "SELFTEST error cannot prepare " + row.runFolder + ": " + row.error + "\n");
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
    // A path below a plain file counts as not found, so this gives false instead of throwing.
    EXPECT_FALSE(exists("selftest.log"));
    runDir = original;
  }
}

TEST_F(SelfTestPrepare, EndsWithStatus3UnderAFolderWithoutWritePermission) {
  // Permission bits do not hold root back, so the expected error would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  const std::string locked = temp.path + "/locked";
  fs::create_directories(locked);
  // The folder can be listed and entered, but nothing can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  runDir = locked + "/run";
  prepared();
  EXPECT_EQ(fake.desktop.err, "SELFTEST error cannot prepare " + runDir + ": Permission denied\n");
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
}

TEST_F(SelfTestPrepare, RefusesRunFoldersThatAreNotSafelyTheUsers) {
  // Emptying the run's store and writing the log must never reach the user's home, or go
  // through a folder that another user controls.
  struct Row {
    const char* label;
    std::function<std::string()> make;  // makes the run folder, returns the argument
    // Begins with the description of the folder and ends with the path as it was given, so a link
    // is reported under its own name and not its target's.
    std::string reason;                 // after "refusing to run a self-test in "
    bool needsRoot = false;
  };
  const std::string open = temp.path + "/open";
  const std::string theirs = temp.path + "/theirs";
  const std::string theirLink = temp.path + "/their-link";
  const Row rows[] = {
      {"the home folder", [&] { return fake.desktop.home; },
       "the home folder (" + fake.desktop.home + ")"},
      {"a link to the home folder",
       [&] {
         fs::create_directory_symlink(fake.desktop.home, temp.path + "/home-link");
         return temp.path + "/home-link";
       },
       "the home folder (" + temp.path + "/home-link)"},
      {"a folder anyone can write to",
       [&] {
         fs::create_directories(open);
         // Set explicitly, because the umask may have taken write permission away when the folder
         // was created.
         fs::permissions(open, fs::perms::all);
         return open;
       },
       "a folder that other users can write to (" + open + ")"},
      {"another user's folder",
       [&] {
         fs::create_directories(theirs);
         EXPECT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
         return theirs;
       },
       "a folder of another user (" + theirs + ")", true},
      {"another user's link to a folder of ours",
       [&] {
         fs::create_directories(runDir);
         fs::create_directory_symlink(runDir, theirLink);
         // lchown changes the owner of the link itself, where chown would follow it and change the
         // target.
         EXPECT_EQ(::lchown(theirLink.c_str(), 65534, 65534), 0);
         return theirLink;
       },
       "a folder of another user (" + theirLink + ")", true},
  };
  // The home folder is only a path until now; the first two rows need it to exist.
  fs::create_directories(fake.desktop.home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    if (row.needsRoot && geteuid() != 0) continue;  // only root can give a file away
    fake.desktop.err.clear();
    fake.desktop.exits.clear();
    fake.desktop.out.clear();
    runDir = row.make();
    fs::create_directories(runDir + "/store");
    // A file in the place that prepare() would empty: if a refusal came too late, this file would
    // be gone.
    writeFile(runDir + "/store/keep", "mine");
    prepared();
    EXPECT_EQ(fake.desktop.err,
              "SELFTEST error refusing to run a self-test in " + row.reason + "\n");
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
    EXPECT_EQ(fake.desktop.out, "");
    EXPECT_EQ(readFile(runDir + "/store/keep"), "mine");
    EXPECT_FALSE(exists("selftest.log"));
  }
}

TEST_F(SelfTestPrepare, RefusesTheRootFolder) {
  // Were the refusal missing, root would empty "/store": the run happens in a child process
  // whose root folder, for root, is a scratch folder.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The working folder must move as well, since chroot alone leaves it outside the new root.
    // Without root rights the child keeps the real root folder. Status 10 means that this setup
    // failed.
    if (geteuid() == 0 && (chroot(temp.path.c_str()) != 0 || chdir("/") != 0)) _exit(10);
    runDir = "/";
    prepared();
    const bool refused =
        fake.desktop.err == "SELFTEST error refusing to run a self-test in the root folder (/)\n" &&
        fake.desktop.exits == std::vector<int>{3};
    // _exit skips destructors and exit handlers, so the child does not delete the temporary folder
    // that the parent still uses. The first condition wins: a missing refusal gives 1 even if
    // files were made too.
    _exit(!refused ? 1 : exists("selftest.log") || exists("store") ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as the root folder, 2: files made in it";
}

TEST_F(SelfTestPrepare, MakesFoldersOfTheUsersOwnUnderAnOpenUmask) {
  // A umask of zero removes no permission bits, so the modes checked below come from the code that
  // creates the files and not from the environment.
  const fake::ScopedUmask open(0);
  runDir = temp.path + "/runs/one";
  // Written directly, without a "done" message, so that the result file's mode can be checked too.
  prepared().writeResult({{"ok", true}});
  EXPECT_EQ(fake.desktop.err, "");
  EXPECT_TRUE(fake.desktop.exits.empty());
  // The missing parent folder was created along the way and has to be just as private as the run
  // folder.
  EXPECT_EQ(fake::modeOf(temp.path + "/runs"), 0700);
  EXPECT_EQ(fake::modeOf(runDir), 0700);
  EXPECT_EQ(fake::modeOf(runDir + "/store"), 0700);
  // Files others may read but never change.
  EXPECT_EQ(fake::modeOf(runDir + "/selftest.log"), 0644);
  EXPECT_EQ(fake::modeOf(runDir + "/result.json"), 0644);
}

TEST_F(SelfTestPrepare, OneRunPerFolder) {
  // Built by hand because prepared() destroys the previous run, and here the first must stay alive
  // while the second tries the same folder.
  SelfTest first(runDir, fake.platform);
  first.prepare();
  writeFile(runDir + "/store/k", "the first run's");
  SelfTest second(runDir, fake.platform);
  second.prepare();
  EXPECT_EQ(fake.desktop.err,
            "SELFTEST error refusing to run a self-test in a folder that another self-test is "
            "using (" +
                runDir + ")\n");
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{3});
  // The second run was turned away before it emptied the store.
  EXPECT_EQ(readFile(runDir + "/store/k"), "the first run's");

  fake.desktop.exits.clear();
  SelfTest elsewhere(temp.path + "/other", fake.platform);
  // The first run is still alive, so what blocks a run is the shared folder and not the mere
  // presence of another run.
  elsewhere.prepare();
  EXPECT_TRUE(fake.desktop.exits.empty());
}

// The old link is removed as a link and a new file takes its name. Writing through it would have
// changed the file it points to.
TEST_F(SelfTestPrepare, TheLogReplacesALinkAtItsName) {
  const std::string victim = temp.path + "/victim";
  writeFile(victim, "precious\n");
  fs::create_directories(runDir);
  fs::create_symlink(victim, runDir + "/selftest.log");
  SelfTest& run = prepared();
  run.note("a line");
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(runDir + "/selftest.log"));
  // The two header lines and the note.
  EXPECT_EQ(entries().size(), 3u);
}

// A folder at the log's name must not end the run: the note still reaches standard output and no
// exit is recorded.
TEST_F(SelfTestPrepare, RunsWithoutALogFile) {
  fs::create_directories(runDir + "/selftest.log");
  SelfTest& run = prepared();
  run.note("still here");
  EXPECT_TRUE(fake.desktop.exits.empty());
  EXPECT_NE(fake.desktop.out.find("SELFTEST note still here\n"), std::string::npos);
}

}  // namespace
}  // namespace pomelyn::testing

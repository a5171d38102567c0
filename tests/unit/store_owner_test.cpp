// The player's store has one writer and is the player's alone: the launch makes the folders
// private and takes the store's lock, and a launch that finds the lock taken opens nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_fixture.h"
#include "base/Folders.h"

namespace pomelyn::testing {
namespace {

namespace fs = std::filesystem;

class StoreOwnerTest : public AppFixture {
 protected:
  std::string support() const { return dataHome.path + "/Pomelyn"; }
  std::string storeDir() const { return support() + "/store"; }
  std::string lockFile() const { return storeDir() + "/" + Store::lockName; }

  // What another process holding the store would hold.
  files::FileLock::State otherLock(files::FileLock& other) { return other.lockFile(lockFile()); }

  bool set(const std::string& key, const std::string& value) {
    fake::ReplyProbe probe;
    app().userContentController(
        {{"action", "store"}, {"op", "set"}, {"key", key}, {"value", value}}, probe.reply());
    fake.clock.runBackground();
    return probe.value == PageValue(true);
  }
};

TEST_F(StoreOwnerTest, TheLaunchHoldsTheLockUntilTheLastWriteIsMade) {
  launch();
  files::FileLock other;
  EXPECT_EQ(otherLock(other), files::FileLock::State::busy);
  EXPECT_TRUE(set("best", "12"));

  // A write still waiting when the app ends is made before the lock goes.
  fake::ReplyProbe late;
  app().userContentController({{"action", "store"}, {"op", "set"}, {"key", "late"}, {"value", "x"}},
                              late.reply());
  EXPECT_EQ(otherLock(other), files::FileLock::State::busy);
  closeApp();
  EXPECT_EQ(readFile(storeDir() + "/late"), "x");
  EXPECT_EQ(otherLock(other), files::FileLock::State::held);
  EXPECT_TRUE(fake.desktop.alerts.empty());
  EXPECT_EQ(fake.desktop.err, "");
}

TEST_F(StoreOwnerTest, ALaunchThatFindsTheStoreTakenOpensNothingAndEndsWithStatus1) {
  fs::create_directories(storeDir());
  writeFile(storeDir() + "/best", "12");
  const std::string leftover = storeDir() + "/" + Store::tempPrefix + "999999999-0";
  writeFile(leftover, "another writer's file");
  files::FileLock other;
  ASSERT_EQ(otherLock(other), files::FileLock::State::held);

  launch();
  fake.clock.runBackground();
  EXPECT_FALSE(fake.webHost.config);  // no web view, no window, no menu bar
  EXPECT_FALSE(fake.desktop.window);
  EXPECT_TRUE(fake.desktop.menus.empty());
  EXPECT_TRUE(app().storeRefused());
  EXPECT_EQ(readFile(storeDir() + "/best"), "12");
  EXPECT_TRUE(fs::exists(leftover));  // the store was not even started
  EXPECT_EQ(fake.desktop.err, "pomelyn: Pomelyn is already open in another session (its store " +
                                  storeDir() + " is in use): quit it there first\n");

  ASSERT_EQ(fake.desktop.alerts.size(), 1u);
  EXPECT_EQ(fake.desktop.alerts[0].alert.message, "Pomelyn is already open in another session");
  EXPECT_EQ(fake.desktop.alerts[0].alert.detail,
            "Quit Pomelyn in the other session first, then open it here again.");
  app().application({dataHome.path + "/photo.jpg"});  // handed over meanwhile: no page takes it
  EXPECT_TRUE(fake.desktop.exits.empty());
  fake.desktop.alerts[0].dismissed();
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_TRUE(app().photoIntake().queued().empty());
}

// Only a filesystem without locks lets the store be used unlocked: a lock file that cannot be
// opened, or folders of another user (root's run on the player's store, say), open nothing.
TEST_F(StoreOwnerTest, AStoreThatCannotBeLockedOrIsAnotherUsersIsNotOpened) {
  struct Case {
    const char* label;
    std::function<void()> arrange;
    std::string folderOrLock;  // what the texts name
    bool lockFile;
    bool needsRoot;
  };
  const auto giveAway = [](const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  };
  const Case cases[] = {
      {"the lock is a link", [&] { fs::create_symlink(storeDir() + "/best", lockFile()); },
       lockFile(), true, false},
      {"the lock is a folder", [&] { fs::create_directory(lockFile()); }, lockFile(), true, false},
      {"the store is another user's", [&] { giveAway(storeDir()); }, storeDir(), false, true},
      {"the support folder is another user's", [&] { giveAway(support()); }, support(), false,
       true},
      {"the store is a link to another user's folder",
       [&] {
         fs::rename(storeDir(), dataHome.path + "/theirs");
         giveAway(dataHome.path + "/theirs");
         fs::create_symlink(dataHome.path + "/theirs", storeDir());
       },
       storeDir(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a folder away
    fake.desktop.err.clear();
    fake.desktop.alerts.clear();
    fake.desktop.exits.clear();
    fs::remove_all(dataHome.path + "/Pomelyn");
    fs::remove_all(dataHome.path + "/theirs");
    fs::create_directories(storeDir());
    fs::permissions(storeDir(), fs::perms::all);
    writeFile(storeDir() + "/best", "12");
    c.arrange();

    launch();
    fake.clock.runBackground();
    EXPECT_FALSE(fake.webHost.config);
    EXPECT_FALSE(fake.desktop.window);
    EXPECT_TRUE(app().storeRefused());
    EXPECT_EQ(readFile(storeDir() + "/best"), "12");
    if (!c.lockFile) {
      EXPECT_EQ(fake::modeOf(storeDir()), 0777);  // not even made private
    }
    const std::string said = c.lockFile ? "pomelyn: Pomelyn cannot open its store: the lock file " +
                                              c.folderOrLock + " cannot be used ("
                                        : "pomelyn: Pomelyn cannot open its store: the folder " +
                                              c.folderOrLock + " belongs to another user\n";
    EXPECT_EQ(fake.desktop.err.substr(0, said.size()), said);
    EXPECT_EQ(fake.desktop.err.find('\n'), fake.desktop.err.size() - 1);
    ASSERT_EQ(fake.desktop.alerts.size(), 1u);
    EXPECT_EQ(fake.desktop.alerts[0].alert.message, "Pomelyn cannot open its store");
    EXPECT_NE(fake.desktop.alerts[0].alert.detail.find(c.folderOrLock), std::string::npos);
    EXPECT_TRUE(fake.desktop.exits.empty());
    fake.desktop.alerts[0].dismissed();
    EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
    closeApp();
  }
}

TEST_F(StoreOwnerTest, AQuitRequestWhileTheAlertIsShownEndsWithStatus1) {
  files::FileLock other;
  fs::create_directories(storeDir());
  ASSERT_EQ(otherLock(other), files::FileLock::State::held);
  launch();
  EXPECT_FALSE(app().applicationShouldTerminate());
  EXPECT_EQ(fake.desktop.exits, std::vector<int>{1});
  EXPECT_EQ(fake.desktop.terminations, 0);
}

TEST_F(StoreOwnerTest, TheSelfTestIsNotHeldUpByThePlayersApp) {
  files::FileLock other;
  fs::create_directories(storeDir());
  ASSERT_EQ(otherLock(other), files::FileLock::State::held);
  enterSelfTest();
  launch();
  EXPECT_TRUE(fake.webHost.config);
  EXPECT_TRUE(fake.desktop.alerts.empty());
  EXPECT_TRUE(fake.desktop.exits.empty());
}

TEST_F(StoreOwnerTest, TheFoldersAndEntriesAreThePlayersAloneWhateverTheUmask) {
  const fake::ScopedUmask open(0);
  launch();
  ASSERT_TRUE(set("best", "12"));
  EXPECT_EQ(fake::modeOf(support()), 0700);
  EXPECT_EQ(fake::modeOf(storeDir()), 0700);
  EXPECT_EQ(fake::modeOf(storeDir() + "/best"), 0600);
  EXPECT_EQ(fake::modeOf(lockFile()), 0600);
  // The lock file is no entry.
  fake::ReplyProbe keys;
  app().userContentController({{"action", "store"}, {"op", "keys"}}, keys.reply());
  fake.clock.runBackground();  // a listing may read the folder first
  EXPECT_EQ(keys.value, PageValue::array({"best"}));

  // A store folder deleted while the app runs comes back private too.
  fs::remove_all(storeDir());
  ASSERT_TRUE(set("best", "13"));
  EXPECT_EQ(fake::modeOf(storeDir()), 0700);
}

TEST_F(StoreOwnerTest, FoldersLeftOpenEarlierAreMadePrivateButNotTheUsersOwn) {
  fs::create_directories(storeDir());
  fs::permissions(dataHome.path, fs::perms::all);
  fs::permissions(support(), fs::perms::all);
  fs::permissions(storeDir(), fs::perms::all);
  launch();
  EXPECT_EQ(fake::modeOf(support()), 0700);
  EXPECT_EQ(fake::modeOf(storeDir()), 0700);
  EXPECT_EQ(fake::modeOf(dataHome.path), 0777);  // $XDG_DATA_HOME is the user's
}

}  // namespace
}  // namespace pomelyn::testing
